/*
 * The LCD page shows the `LcdParameter` table in a grid through `LcdTableModel`, with one delegate
 * that flips the on/off column and one that picks a time from `kLcdTimes`. Reread empties the
 * table with `startRead`, runs `ReadLcdList` and fills the rows from a good reply. Write checks
 * the optional `writeRefusal` and `tariffsInUse` callbacks, runs `checkForWrite`, sends
 * `writePayload` and flashes the grid lime or red. The Write button is enabled only while
 * `isRead()` holds, so it stays off after `FillTable_Led`, `emptyTable` and any read without a
 * good reply. Every callback (`showWaiting`, `showLcdPage`, `writeRefusal`, `tariffsInUse`) is
 * checked before it is called.
 */
#include "lcd/ui/lcd_page.h"

#include "lcd/ui/lcd_table_model.h"
#include "link/meter_link.h"
#include "widgets/busy_cursor.h"
#include "widgets/field_flash.h"
#include "widgets/help_panel.h"
#include "widgets/lamp_button.h"
#include "widgets/operation_gate.h"
#include "widgets/two_level_header.h"
#include "widgets/ui_text.h"
#include "widgets/error_box.h"
#include "widgets/result_note.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace solvex {

namespace {


// Widths of the on/off, name and time columns, in that order. Their sum (80 + 200 + 90 = 370) sets
// how much width the record-number header gets.
constexpr std::array<int, LcdTableModel::ColumnCount> kColumnWidths{80, 200, 90};

// The "Вкл/Откл" column: one click anywhere in the cell (or Space on it)
// switches the row, not only a click on the box itself.
class ToggleDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The box in the middle of its cell.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The cell is drawn without the style's own check indicator so that the box appears only
        // once, centred, and not also at the left edge.
        QStyleOptionViewItem cell(option);
        initStyleOption(&cell, index);
        cell.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        const QWidget* view = option.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, view);

        // A row without CheckStateRole data (the table has not been read) gets its background but
        // no box.
        const QVariant state = index.data(Qt::CheckStateRole);
        if (!state.isValid())
            return;  // not read: no box at all
        QStyleOptionViewItem box(cell);
        const QSize size(style->pixelMetric(QStyle::PM_IndicatorWidth, &cell, view),
                         style->pixelMetric(QStyle::PM_IndicatorHeight, &cell, view));
        // A rect of the style's indicator size, centred in the whole cell.
        box.rect = QStyle::alignedRect(option.direction, Qt::AlignCenter, size, option.rect);
        box.state &= ~QStyle::State_HasFocus;
        // Only the box's state is taken from the model: Checked draws it on, and anything else
        // draws it off.
        box.state |= state.toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, view);
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        // Cells that are not checkable or not enabled (for example while the page is not editable)
        // pass every event on untouched.
        if (!(index.flags() & Qt::ItemIsUserCheckable) || !(index.flags() & Qt::ItemIsEnabled))
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // A release outside the cell is ignored, so a press that was dragged off the cell does
            // not switch the row.
            if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint()))
                return false;
            return flip(model, index);
        }
        case QEvent::MouseButtonDblClick:
            // The release that follows toggles again, as a second click would.
            return true;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key != Qt::Key_Space && key != Qt::Key_Select)
                return false;
            return flip(model, index);
        }
        default: return false;
        }
    }

private:
    // Writes the opposite of the current state through the model, which decides which rows change
    // (on row 13 or 14 the other clock row may switch off too). Returning setData's result leaves
    // the event unconsumed when the model refuses.
    static bool flip(QAbstractItemModel* model, const QModelIndex& index)
    {
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
};

// The "Время, сек" column: the time is picked from the offered list only;
// the list drops down as soon as the editor opens.
class TimeDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The combo holds each offered time with its seconds as item data. Picking an item commits and
    // closes at once, so no focus change is needed. The popup opens on the next event-loop turn
    // and only if the editor still exists and is shown.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* combo = new QComboBox(parent);
        combo->setEditable(false);
        combo->setMaxVisibleItems(LcdPage::kTimeListRows);
        combo->setAccessibleName(QStringLiteral("Время, сек"));
        for (int seconds : kLcdTimes)
            combo->addItem(QString::number(seconds), seconds);
        // `commitData` and `closeEditor` are non-const signals, while `createEditor` is const.
        auto* self = const_cast<TimeDelegate*>(this);
        connect(combo, &QComboBox::activated, self, [self, combo] {
            emit self->commitData(combo);
            emit self->closeEditor(combo);
        });
        QPointer<QComboBox> guarded(combo);
        QTimer::singleShot(0, combo, [guarded] {
            if (guarded && guarded->isVisible())
                guarded->showPopup();
        });
        return combo;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* combo = static_cast<QComboBox*>(editor);
        // A time that is not among `kLcdTimes` gives index -1 and no current item, and
        // `setModelData` then writes nothing.
        combo->setCurrentIndex(combo->findData(index.data(Qt::EditRole).toInt()));
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* combo = static_cast<QComboBox*>(editor);
        if (combo->currentIndex() >= 0)
            model->setData(index, combo->currentData(), Qt::EditRole);
    }
};

}  // namespace

// The view gets its two-level header and its model before `CreateTable_Led`, which sets widths and
// delegates per model column.
LcdPage::LcdPage(MeterLink& link, QWidget* parent) : QWidget(parent), link_(link)
{
    setObjectName(QStringLiteral("Led"));

    model_ = new LcdTableModel(table_, this);
    flashEnd_ = new QTimer(this);
    flashEnd_->setSingleShot(true);
    // When the write flash ends, the model's flash colour is cleared.
    connect(flashEnd_, &QTimer::timeout, this, [this] { model_->setFlash(std::nullopt); });
    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("LedGrid"));
    header_ = new TwoLevelHeader(grid_);
    grid_->setHorizontalHeader(header_);
    grid_->setModel(model_);
    grid_->setAccessibleName(QStringLiteral("Параметр и его время вывода на ЖКИ"));
    CreateTable_Led();

    write_ = new LampButton(LcdPageText::Write, LampColour::Fuchsia, this);
    write_->setObjectName(QStringLiteral("LEDButton8"));
    write_->setAccessibleName(QStringLiteral("Записать список параметров ЖКИ"));
    reread_ = new QPushButton(LcdPageText::Reread, this);
    reread_->setObjectName(QStringLiteral("LedReread"));
    reread_->setAccessibleName(QStringLiteral("Перечитать список параметров ЖКИ"));

    note_ = new ResultNote(this);
    note_->setObjectName(QStringLiteral("LedNote"));

    help_ = new HelpPanel(this);
    help_->setObjectName(QStringLiteral("LedHelp"));
    help_->setHelpText(LcdPageText::Help);
    help_->setToolTip(LcdPageText::HelpHint);
    help_->setAccessibleName(QStringLiteral("Справка о параметрах ЖКИ"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(write_);
    buttons->addWidget(reread_);
    buttons->addStretch();

    auto* right = new QVBoxLayout;
    right->addLayout(buttons);
    right->addWidget(note_);
    right->addWidget(help_, 0, Qt::AlignLeft);
    right->addStretch(1);

    auto* left = new QVBoxLayout;
    left->addWidget(grid_);
    left->addStretch(1);

    auto* page = new QHBoxLayout(this);
    page->addLayout(left);
    page->addSpacing(8);
    page->addLayout(right, 1);

    // Any toggle replaces the grid's tooltip with the clock-format hint. `FillTable_Led` clears it
    // again.
    model_->toggled = [this] { grid_->setToolTip(uiText(LcdText::ClockHint)); };
    // A click on an editable time opens its list at once.
    connect(grid_, &QTableView::clicked, this, [this](const QModelIndex& index) {
        // Only editable time cells open. The combo then drops its list down by itself.
        if (index.column() == LcdTableModel::ColumnTime && (index.flags() & Qt::ItemIsEditable))
            grid_->edit(index);
    });
    connect(reread_, &QPushButton::clicked, this, &LcdPage::readClicked);
    connect(write_, &QPushButton::clicked, this, &LcdPage::writeClicked);
    // No table has been read yet, so Write starts disabled.
    updateWriteButton();
}

LcdPage::~LcdPage() = default;

void LcdPage::CreateTable_Led()
{
    grid_->setItemDelegateForColumn(LcdTableModel::ColumnVisible, new ToggleDelegate(grid_));
    grid_->setItemDelegateForColumn(LcdTableModel::ColumnTime, new TimeDelegate(grid_));
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    // No typing into a cell: the time comes from the list, which a click
    // (see the constructor), a double click or F2 opens.
    grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    grid_->setTabKeyNavigation(false);
    grid_->setWordWrap(false);
    for (int c = 0; c < LcdTableModel::ColumnCount; ++c)
        grid_->setColumnWidth(c, kColumnWidths[c]);
    header_->setSectionResizeMode(QHeaderView::Fixed);
    header_->setStretchLastSection(false);
    QHeaderView* rows = grid_->verticalHeader();
    rows->setVisible(true);  // record numbers
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(kRowHeight);
    rows->setMinimumSectionSize(kRowHeight);
    rows->setDefaultAlignment(Qt::AlignCenter);
    // The three columns and the record numbers fill the grid's width.
    const int columns = kColumnWidths[0] + kColumnWidths[1] + kColumnWidths[2];
    // The record-number header takes whatever width the three columns and the two frame edges
    // leave of `kGridWidth`.
    rows->setFixedWidth(kGridWidth - columns - 2 * grid_->frameWidth());
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setFixedWidth(kGridWidth);
    fitGridHeight();
}

void LcdPage::fitGridHeight()
{
    // The grid grows with its rows up to its largest height.
    const int height = 2 * grid_->frameWidth() + header_->sizeHint().height() + table_.rowCount() * kRowHeight;
    grid_->setFixedHeight(std::min(height, kGridMaxHeight));
}

// Called after a parameters read: all rows go off with time 5 and the table counts as not read.
// The note, tooltip and lamp are reset, Write is disabled and row 1 is selected.
void LcdPage::FillTable_Led(const QString& lcdType)
{
    table_.FillTable_Led(lcdType);
    model_->reload();
    fitGridHeight();
    makeCurrent(1);
    grid_->setToolTip(QString());
    showNote(QString(), false);
    write_->setRunning(false);
    updateWriteButton();
}

void LcdPage::emptyTable()
{
    // The session is closed: the table loses every row and the grid shrinks to its header.
    table_.clear();
    model_->reload();
    fitGridHeight();
    showNote(QString(), false);
    updateWriteButton();
}

void LcdPage::setEditable(bool editable)
{
    model_->setEditable(editable);
    updateWriteButton();
}

void LcdPage::makeCurrent(int k)
{
    // Row 0, which a default `LcdCheck` carries, and any row of an empty table select nothing.
    if (k < 1 || k > table_.rowCount())
        return;
    const QModelIndex index = model_->index(k - 1, LcdTableModel::ColumnVisible);
    grid_->setCurrentIndex(index);
    grid_->selectRow(k - 1);
    grid_->scrollTo(index);
}

void LcdPage::showNote(const QString& text, bool bad)
{
    note_->setNote(text, bad ? ResultNote::Tone::Fault : ResultNote::Tone::Plain);
}

void LcdPage::updateWriteButton()
{
    // Nothing to write until the meter's list has been read.
    write_->setEnabled(table_.isRead());
}

void LcdPage::warn(const QString& text)
{
    showErrorBox(window(), text);
}

void LcdPage::readClicked()
{
    // A refused gate leaves the page untouched.
    if (OperationGate::refused())
        return;
    BusyCursorScope busy;
    if (showWaiting)
        showWaiting();
    grid_->setEnabled(false);
    write_->setRunning(false);
    // The table is emptied before the exchange, so a failed read leaves every row off, not read,
    // and Write disabled.
    table_.startRead();
    model_->reload();

    const LcdReadResult result = ReadLcdList(link_);
    grid_->setEnabled(true);
    // Another meter was found on the line and the window went on to open it:
    // nothing of this read belongs to that meter.
    if (result.outcome == LcdExchange::Abandoned) {
        updateWriteButton();
        return;
    }
    if (result.outcome == LcdExchange::Done) {
        table_.showReading(result.list);
        // Parameter numbers above 18 are listed, for example "19, 25", as a fault note. Otherwise
        // the note is cleared.
        QStringList unknown;
        for (int parameter : table_.unknownParameters())
            unknown.append(QString::number(parameter));
        showNote(unknown.isEmpty() ? QString() : LcdPageText::UnknownParameters.arg(unknown.join(QStringLiteral(", "))),
                 !unknown.isEmpty());
    } else {
        showNote(lcdReadFailureText(result), true);
    }
    model_->reload();
    updateWriteButton();
    if (showLcdPage)
        showLcdPage();
    busy.restore();
    makeCurrent(1);
}

void LcdPage::writeClicked()
{
    if (OperationGate::refused())
        return;
    // The button tracks only `isRead`, so a page that is not editable is refused here.
    if (!table_.isRead() || !model_->editable())
        return;
    write_->setRunning(false);
    // A non-empty text from `writeRefusal` means the tariffs are not known yet. The operator is
    // warned and nothing is checked or sent.
    if (const QString refusal = writeRefusal ? writeRefusal() : QString(); !refusal.isEmpty()) {
        warn(LcdPageText::TariffScheduleFirst + LcdPageText::TariffsUnknown.arg(refusal));
        return;
    }
    // Without a `tariffsInUse` callback the set is empty, so `TariffInUse` cannot arise.
    const LcdCheck check = table_.checkForWrite(tariffsInUse ? tariffsInUse() : std::set<int>{});
    // `checkForWrite` zeroes the times of off rows, so the grid is reloaded even when the check
    // fails.
    model_->reload();
    if (check.result != LcdCheck::Result::Ok) {
        // The faulty row is selected before the message box appears.
        makeCurrent(check.row);
        // A tariff in use keeps the lamp lit: the list as it stands may not go.
        if (check.result == LcdCheck::Result::TariffInUse)
            write_->setRunning(true);
        warn(check.message);
        return;
    }

    write_->setRunning(true);
    // An immediate repaint shows the lit lamp before the blocking exchange.
    write_->repaint();
    LcdWriteResult result;
    {
        BusyCursorScope busy;
        // The busy cursor lasts only for the exchange and ends before the result is shown.
        result = WriteLcdList(link_, table_.writePayload());
    }
    write_->setRunning(false);
    if (result.outcome == LcdExchange::Abandoned) {
        // Another meter is being opened; the list was not sent to anyone.
        showNote(lcdWriteResultText(result), true);
        return;
    }
    // A list read back after a damaged reply is what the meter holds now.
    if (result.readBack && result.readBack->outcome == LcdExchange::Done && !result.confirmedByReadBack) {
        table_.showReading(result.readBack->list);
        model_->reload();
    }
    // The write counts as done on Done or on a confirming read-back. The grid flashes lime if so
    // and red otherwise, and `flashEnd_` clears the model's colour after the same `kWriteFlashMs`.
    const bool written = result.written();
    const QColor colour = written ? FlashColour::Lime : FlashColour::Red;
    model_->setFlash(colour);
    flashBackground(grid_, colour, kWriteFlashMs);
    flashEnd_->start(kWriteFlashMs);
    showNote(lcdWriteResultText(result), !written);
}

}  // namespace solvex
