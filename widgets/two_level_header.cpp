/*
 * Draws a horizontal header whose titles split at the first '|' into an upper and a lower band.
 * title reads the model's display text, upperPart and lowerPart split it, and upperSpan finds the
 * visual run of columns that share an upper part. paintSection uses that run to draw the upper
 * band across the whole run while clipping to its own section. Both size methods reserve two lines
 * of height, each the font height plus 8.
 */
#include "widgets/two_level_header.h"

#include <QPainter>
#include <QStyleOptionHeader>

namespace solvex {

TwoLevelHeader::TwoLevelHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    // Sections take no clicks and get no highlight, so clicking a title does nothing.
    setSectionsClickable(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
}

QString TwoLevelHeader::upperPart(const QString& title)
{
    // Only the first '|' splits: "a|b|c" gives the upper part "a" and the lower part "b|c".
    const qsizetype bar = title.indexOf(QLatin1Char('|'));
    return bar < 0 ? QString() : title.left(bar);
}

QString TwoLevelHeader::lowerPart(const QString& title)
{
    const qsizetype bar = title.indexOf(QLatin1Char('|'));
    return bar < 0 ? title : title.mid(bar + 1);
}

QString TwoLevelHeader::title(int logicalIndex) const
{
    // Without a model every title is empty, so each column paints as a one-level title.
    if (!model())
        return {};
    return model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
}

QPair<int, int> TwoLevelHeader::upperSpan(int logicalIndex) const
{
    const QString upper = upperPart(title(logicalIndex));
    if (upper.isEmpty() || isSectionHidden(logicalIndex))
        return {logicalIndex, logicalIndex};
    // Walk visual neighbours, skipping hidden columns, while they share the
    // upper part.
    const int visual = visualIndex(logicalIndex);
    int first = logicalIndex;
    int last = logicalIndex;
    // A hidden column is skipped rather than ending the run, so the columns on either side of it
    // still share one band.
    for (int v = visual - 1; v >= 0; --v) {
        const int l = this->logicalIndex(v);
        if (isSectionHidden(l))
            continue;
        if (upperPart(title(l)) != upper)
            break;
        first = l;
    }
    for (int v = visual + 1; v < count(); ++v) {
        const int l = this->logicalIndex(v);
        if (isSectionHidden(l))
            continue;
        if (upperPart(title(l)) != upper)
            break;
        last = l;
    }
    return {first, last};
}

QSize TwoLevelHeader::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    const int line = fontMetrics().height() + 8;
    // At least two lines tall: a font height of 15 gives 2 × 23 = 46 pixels.
    size.setHeight(qMax(size.height(), 2 * line));
    return size;
}

QSize TwoLevelHeader::sectionSizeFromContents(int logicalIndex) const
{
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    size.setHeight(2 * (fontMetrics().height() + 8));
    return size;
}

void TwoLevelHeader::paintCell(QPainter* painter, const QRect& rect, const QString& text,
                               int logicalIndex) const
{
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = rect;
    option.section = logicalIndex;
    option.text = text;
    option.textAlignment = Qt::AlignCenter;
    option.position = QStyleOptionHeader::Middle;
    style()->drawControl(QStyle::CE_Header, &option, painter, this);
}

void TwoLevelHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    const QString text = title(logicalIndex);
    const QString upper = upperPart(text);
    if (upper.isEmpty()) {
        // A one-level title fills both bands; when it is wider than its
        // column it breaks at its spaces instead of being cut off.
        QString shown = text;
        // Six pixels are kept for margins; a two-word title that does not fit then shows as two
        // lines.
        if (fontMetrics().horizontalAdvance(text) > rect.width() - 6)
            shown.replace(QLatin1Char(' '), QLatin1Char('\n'));
        paintCell(painter, rect, shown, logicalIndex);
        return;
    }
    const int half = rect.height() / 2;
    // The upper band spans the whole run; each column of the run paints it
    // the same way, so the result does not depend on the repaint order.
    const auto [first, last] = upperSpan(logicalIndex);
    // The run's edges come from the viewport positions of its first and last columns, so the band
    // follows scrolling and resized columns.
    const int left = sectionViewportPosition(first);
    const int right = sectionViewportPosition(last) + sectionSize(last);
    painter->save();
    // Clipping to this section makes each column paint only its own slice of the shared band.
    painter->setClipRect(rect, Qt::IntersectClip);
    paintCell(painter, QRect(left, rect.top(), right - left, half), upper, logicalIndex);
    painter->restore();
    // The lower band takes the rest of the height, so with an odd height it gets the extra pixel.
    paintCell(painter, QRect(rect.left(), rect.top() + half, rect.width(), rect.height() - half),
              lowerPart(text), logicalIndex);
}

}  // namespace solvex
