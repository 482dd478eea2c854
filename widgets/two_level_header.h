// A horizontal header with two-level column titles. A title "upper|lower"
// draws "lower" in the bottom half of its column and "upper" once across
// the top half of all neighbouring visible columns with the same upper part;
// a title without "|" fills the whole height of its column.
#pragma once

#include <QHeaderView>
#include <QPair>

namespace solvex {

class TwoLevelHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TwoLevelHeader(QWidget* parent = nullptr);

    // The parts of a title: the upper part is empty for a one-level title.
    static QString upperPart(const QString& title);
    static QString lowerPart(const QString& title);

    // The column's title as the model gives it.
    QString title(int logicalIndex) const;
    // The first and last logical column of the run of neighbouring visible
    // columns that share `logicalIndex`'s upper part (itself alone for a
    // one-level title or a hidden column).
    QPair<int, int> upperSpan(int logicalIndex) const;

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    void paintCell(QPainter* painter, const QRect& rect, const QString& text, int logicalIndex) const;
};

}  // namespace solvex
