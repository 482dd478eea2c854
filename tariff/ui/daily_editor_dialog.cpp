/*
 * Shows the meter's daily schedules in a scrolling column of read-only panels on the left, and
 * lets the operator copy one into an edit grid on the right, check it and write it under a chosen
 * number. Read fills one panel per schedule the meter reports. Each panel's Edit button loads its
 * rows into the grid. Write validates them with Data_Control, asks for the number, calls
 * Data_Write, records the outcome in the model's meter knowledge and then redraws the affected
 * panel. Panels are indexed by schedule number minus one and panel 1 always exists; closing hands
 * the panels to Write_Memo only after a read took place.
 */
#include "tariff/ui/daily_editor_dialog.h"

#include "link/meter_link.h"
#include "tariff/ui/pick_list_delegate.h"
#include "tariff/ui/write_number_dialog.h"
#include "widgets/busy_cursor.h"
#include "widgets/field_flash.h"
#include "widgets/lamp_button.h"
#include "widgets/operation_gate.h"
#include "widgets/progress_window.h"
#include "widgets/message_strip.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

namespace solvex {

namespace {

constexpr int kPanelColumnWidth = 38;
constexpr int kEditColumnWidth = 45;
// Row height shared by the panels and the edit grid, and the unit fitGrid sizes grids by.
constexpr int kRowHeight = 22;
// How long the red or lime flash after a write lasts.
constexpr int kWriteFlashMs = 2000;

// Zero-padded two-digit texts from `from` to `to`, both included: numbers(0, 23) gives "00".."23"
// for the hour pick list.
QStringList numbers(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out.append(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
    return out;
}

ResultNote* makeNote(QWidget* parent, const QString& objectName)
{
    auto* note = new ResultNote(parent);
    note->setObjectName(objectName);
    return note;
}

// Shows `text` in a note, or hides the note when there is nothing to say.
void showNote(ResultNote* note, const QString& text, ResultNote::Tone tone = ResultNote::Tone::Fault)
{
    note->setNote(text, tone);
}

void fitGrid(QTableWidget* grid, int rows)
{
    // A grid is sized to show all its rows without scrolling, and never less than one row: three
    // rows with a frame width of 1 and a hidden header give 3 * 22 + 2 = 68 pixels.
    grid->setFixedHeight(std::max(1, rows) * kRowHeight + 2 * grid->frameWidth() +
                         (grid->horizontalHeader()->isVisible() ? grid->horizontalHeader()->height() : 0));
}

}  // namespace

DailyEditorDialog::DailyEditorDialog(MeterLink& link, TariffModel& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      link_(link),
      model_(model)
{
    setObjectName(QStringLiteral("ShablonTR"));
    setWindowTitle(EditorUiText::Caption);
    setModal(true);

    // ---- left: the schedules in the meter ----
    auto* left = new QGroupBox(EditorUiText::MeterPanel, this);
    left->setObjectName(QStringLiteral("meterPanel"));
    scroll_ = new QScrollArea(left);
    scroll_->setWidgetResizable(true);
    scroll_->setFixedSize(300, 400);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panelHost_ = new QWidget;
    panelColumn_ = new QVBoxLayout(panelHost_);
    panelColumn_->setSpacing(2);
    panelColumn_->setContentsMargins(2, 2, 2, 2);
    panelColumn_->addStretch();
    scroll_->setWidget(panelHost_);
    // The cover lies over the whole scroll area and hides the panels until a read succeeds; run
    // shows it and readClicked hides it.
    cover_ = new QWidget(scroll_);
    cover_->setObjectName(QStringLiteral("cover"));
    cover_->setAutoFillBackground(true);
    cover_->setGeometry(0, 0, 300, 400);
    read_ = new QPushButton(EditorUiText::Read, left);
    read_->setObjectName(QStringLiteral("read"));
    readNote_ = makeNote(left, QStringLiteral("readNote"));
    readNote_->setFixedWidth(300);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->addWidget(scroll_);
    leftLayout->addWidget(read_);
    leftLayout->addWidget(readNote_);

    // ---- right: the edit table ----
    auto* right = new QGroupBox(EditorUiText::EditPanel, this);
    right->setObjectName(QStringLiteral("editPanel"));
    heading_ = new QLabel(right);
    heading_->setObjectName(QStringLiteral("editHeading"));
    heading_->setWordWrap(true);
    auto* zoneTitle = new QLabel(EditorUiText::ZoneTitle, right);
    zoneTitle->setAlignment(Qt::AlignCenter);
    zoneTitle->setFrameShape(QFrame::Panel);
    zoneTitle->setFrameShadow(QFrame::Raised);
    // Starts with kEditRows rows of hour, minute and tariff; editClicked adds rows for longer
    // schedules and finish shrinks the grid back.
    editGrid_ = new QTableWidget(kEditRows, 3, right);
    editGrid_->setObjectName(QStringLiteral("editGrid"));
    editGrid_->setAccessibleName(EditorUiText::EditPanel);
    editGrid_->setHorizontalHeaderLabels(EditorUiText::EditColumns);
    editGrid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    editGrid_->verticalHeader()->setDefaultSectionSize(kRowHeight);
    editGrid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int c = 0; c < 3; ++c)
        editGrid_->setColumnWidth(c, kEditColumnWidth);
    editGrid_->setFixedWidth(3 * kEditColumnWidth + 40);
    editGrid_->setFixedHeight(kEditRows * kRowHeight + 28);
    editGrid_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // The pick lists limit a cell to hours 00..23, minutes 00 or 30 and tariffs 1..4.
    editGrid_->setItemDelegateForColumn(0, new PickListDelegate([] { return numbers(0, 23); }, false, editGrid_));
    editGrid_->setItemDelegateForColumn(
        1, new PickListDelegate([] { return QStringList{QStringLiteral("00"), QStringLiteral("30")}; }, false, editGrid_));
    editGrid_->setItemDelegateForColumn(
        2, new PickListDelegate([] { return QStringList{"1", "2", "3", "4"}; }, false, editGrid_));
    // Routes the grid's key presses through eventFilter so that Delete can empty a cell.
    editGrid_->installEventFilter(this);
    zoneTitle->setFixedWidth(editGrid_->width());
    // Any click in the grid dismisses a validation message left by showStrip.
    connect(editGrid_, &QTableWidget::cellClicked, this, [this] { strip_->hide(); });

    write_ = new LampButton(EditorUiText::Write, LampColour::Green, right);
    write_->setObjectName(QStringLiteral("editorWrite"));
    // Stays off until editClicked has loaded a panel into the grid.
    write_->setEnabled(false);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->addWidget(heading_);
    rightLayout->addWidget(zoneTitle);
    rightLayout->addWidget(editGrid_);
    rightLayout->addWidget(write_);
    writeNote_ = makeNote(right, QStringLiteral("writeNote"));
    writeNote_->setFixedWidth(editGrid_->width());
    rightLayout->addWidget(writeNote_);
    rightLayout->addStretch();

    strip_ = new MessageStrip(this);
    strip_->setObjectName(QStringLiteral("editorStrip"));

    close_ = new QPushButton(EditorUiText::Close, this);
    close_->setObjectName(QStringLiteral("closeWindow"));

    auto* columns = new QHBoxLayout;
    columns->addWidget(left);
    columns->addSpacing(120);  // room for the message strip
    columns->addWidget(right);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(close_);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Created once and reused by every write to ask which schedule number to write.
    numberDialog_ = new WriteNumberDialog(this);

    connect(read_, &QPushButton::clicked, this, &DailyEditorDialog::readClicked);
    connect(write_, &QPushButton::clicked, this, &DailyEditorDialog::writeClicked);
    connect(close_, &QPushButton::clicked, this, &QDialog::close);

    // Panel 1 exists from the start and clearPanels never deletes it, so panels_.first() is always
    // valid.
    addPanel(1);
}

// A number with no panel yields the fields of a default-constructed Panel instead of indexing out
// of range.
QTableWidget* DailyEditorDialog::panelGrid(int n) const { return panels_.value(n - 1).grid; }
QPushButton* DailyEditorDialog::editButton(int n) const { return panels_.value(n - 1).edit; }

bool DailyEditorDialog::run()
{
    // Each run starts covered, with no messages and Write disabled; the panels and edit grid were
    // already reset by the previous finish.
    replaced_ = false;
    write_->setEnabled(false);
    cover_->show();
    cover_->raise();
    strip_->hide();
    showNote(readNote_, {});
    showNote(writeNote_, {});
    // The layout sets the size only once it is activated: take it before
    // centring, or the window's corner lands in the middle of the parent.
    adjustSize();
    if (parentWidget())
        move(parentWidget()->window()->geometry().center() - rect().center());
    // Blocks until the dialog closes; done runs finish first, which sets replaced_ when a read
    // took place.
    exec();
    return replaced_;
}

void DailyEditorDialog::addPanel(int n)
{
    Panel p;
    auto* frame = new QFrame(panelHost_);
    frame->setFrameShape(QFrame::Panel);
    frame->setFrameShadow(QFrame::Raised);
    p.frame = frame;
    p.label = new QLabel(EditorUiText::PanelLabel + QString::number(n), frame);
    p.grid = new QTableWidget(0, 3, frame);
    p.grid->setObjectName(QStringLiteral("panelGrid%1").arg(n));
    p.grid->setAccessibleName(p.label->text());
    p.grid->horizontalHeader()->hide();
    p.grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    p.grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    p.grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    p.grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int c = 0; c < 3; ++c)
        p.grid->setColumnWidth(c, kPanelColumnWidth);
    p.grid->setFixedWidth(3 * kPanelColumnWidth + 30);
    fitGrid(p.grid, 1);
    p.edit = new QPushButton(EditorUiText::Edit, frame);
    p.edit->setObjectName(QStringLiteral("edit%1").arg(n));
    p.edit->setAccessibleName(EditorUiText::Edit + QLatin1Char(' ') + p.label->text());
    p.edit->setEnabled(false);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(3, 3, 3, 3);
    auto* labelColumn = new QVBoxLayout;
    labelColumn->addWidget(p.label);
    labelColumn->addWidget(p.edit);
    labelColumn->addStretch();
    layout->addWidget(p.grid);
    layout->addLayout(labelColumn);
    // Inserted just before the trailing stretch so that panels stack from the top in number order.
    // panels_ is indexed by number minus one, so panels must be added as 1, 2, 3 and so on.
    panelColumn_->insertWidget(panelColumn_->count() - 1, frame);
    // The number is captured by value, so each Edit button opens its own panel.
    connect(p.edit, &QPushButton::clicked, this, [this, n] { editClicked(n); });
    panels_.append(p);
}

void DailyEditorDialog::fillPanel(int n, const std::optional<QList<ZoneRecord>>& zones)
{
    Panel& p = panels_[n - 1];
    // Rows and the stored PanelRow list are cleared first, so a failed read leaves behind no old
    // zones that editClicked could load.
    p.grid->setRowCount(0);
    p.rows.reset();
    // An unread schedule shows one row spanning all three columns with the not-read text, and its
    // Edit button is disabled.
    if (!zones) {
        p.grid->setRowCount(1);
        p.grid->setItem(0, 0, new QTableWidgetItem(EditorUiText::NotRead));
        p.grid->setSpan(0, 0, 1, 3);
        p.grid->setAccessibleDescription(EditorUiText::NotRead);
        p.edit->setEnabled(false);
        fitGrid(p.grid, 1);
        return;
    }
    // A span left from an earlier not-read state would otherwise merge the first row's cells.
    p.grid->clearSpans();
    p.grid->setAccessibleDescription(QString());
    // Each PanelRow gives one grid row with its start, end and tariff text.
    p.rows = Data_Processing(*zones);
    p.grid->setRowCount(int(p.rows->size()));
    for (int i = 0; i < p.rows->size(); ++i) {
        const PanelRow& r = p.rows->at(i);
        const QString texts[3] = {r.start, r.end, r.tariff};
        for (int c = 0; c < 3; ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            item->setTextAlignment(Qt::AlignCenter);
            p.grid->setItem(i, c, item);
        }
    }
    p.edit->setEnabled(true);
    fitGrid(p.grid, int(p.rows->size()));
}

void DailyEditorDialog::clearPanels()
{
    // Deleting a frame also deletes its label, grid and button through Qt's parent ownership; the
    // panels_ entry is removed with it so that no stale pointers remain.
    while (panels_.size() > 1) {
        delete panels_.last().frame;
        panels_.removeLast();
    }
    Panel& first = panels_.first();
    // Panel 1 may have been hidden by an earlier read that reported no schedules.
    first.frame->show();
    first.grid->clearSpans();
    first.grid->setRowCount(0);
    first.rows.reset();
    first.edit->setEnabled(false);
    fitGrid(first.grid, 1);
}

void DailyEditorDialog::readClicked()
{
    if (OperationGate::refused())
        return;
    BusyCursorScope busy;
    EditorReading reading;
    {
        ProgressWindow progress(this, EditorText::ReadTitle);
        reading = ReadAllDailySchedules(link_, progress);
    }
    showNote(readNote_, editorReadNote(reading));
    if (!reading.count)
        return;  // no count: nothing was read, the panels stay as they were
    clearPanels();
    count_ = *reading.count;
    // Example: a count of 3 keeps panel 1, adds panels 2 and 3 and fills each from schedules[n -
    // 1]; a schedule missing from a shorter list comes back as an empty optional and is shown as
    // not read.
    for (int n = 1; n <= count_; ++n) {
        if (n > 1)
            addPanel(n);
        fillPanel(n, reading.schedules.value(n - 1));
    }
    // A meter without daily schedules has no panel to show.
    if (count_ == 0) {
        panels_.first().frame->hide();
        showNote(readNote_, EditorUiText::NoSchedules, ResultNote::Tone::Plain);
    }
    cover_->hide();
    readDone_ = true;
    // One read per opening: Read stays disabled until finish enables it again.
    read_->setEnabled(false);
}

void DailyEditorDialog::editClicked(int n)
{
    const Panel& p = panels_.value(n - 1);
    // A not-read panel has no rows and cannot be edited.
    if (!p.rows)
        return;
    // Remembered as the number the write dialog offers first.
    edited_ = n;
    heading_->setText(EditorUiText::EditHeading + QString::number(n));
    heading_->setAccessibleDescription(heading_->text());
    const QList<EditRow> rows = editRowsFrom(*p.rows);
    // A schedule with more zones than the table's rows gets more rows.
    editGrid_->setRowCount(std::max<int>(kEditRows, int(rows.size())));
    for (int i = 0; i < editGrid_->rowCount(); ++i) {
        // Rows beyond the schedule's zones get a default EditRow and so show empty cells.
        const EditRow r = rows.value(i);
        const QString texts[3] = {r.hour, r.minute, r.tariff};
        for (int c = 0; c < 3; ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            item->setTextAlignment(Qt::AlignCenter);
            editGrid_->setItem(i, c, item);
        }
    }
    write_->setEnabled(true);
}

QList<EditRow> DailyEditorDialog::editRows() const
{
    QList<EditRow> rows;
    // Cells never filled have no item and read as empty text.
    auto text = [this](int r, int c) { return editGrid_->item(r, c) ? editGrid_->item(r, c)->text() : QString(); };
    for (int r = 0; r < editGrid_->rowCount(); ++r)
        rows.append(EditRow{text(r, 0), text(r, 1), text(r, 2)});
    return rows;
}

void DailyEditorDialog::showStrip(int row, const QString& text)
{
    // The faulty row is selected and the strip is placed 4 pixels to the grid's left at that row's
    // height; focus returns to the grid so the operator can correct it at once.
    editGrid_->setCurrentCell(row, 0);
    editGrid_->selectRow(row);
    strip_->setMessage(text);
    const QRect cell = editGrid_->visualRect(editGrid_->model()->index(row, 0));
    const QPoint at = editGrid_->viewport()->mapTo(this, cell.topLeft());
    strip_->showAt(QPoint(editGrid_->mapTo(this, QPoint(0, 0)).x() - strip_->width() - 4, at.y()));
    editGrid_->setFocus();
}

void DailyEditorDialog::writeClicked()
{
    if (OperationGate::refused())
        return;
    // Empty rows are passed along too; Data_Control returns the first problem with its row, and
    // nothing is sent while it finds one.
    const QList<EditRow> rows = editRows();
    if (const auto problem = Data_Control(rows)) {
        showStrip(problem->row, problem->message);
        return;
    }
    // Cancelling the number dialog writes nothing.
    const auto number = numberDialog_->ask(edited_);
    if (!number)
        return;
    // The lamp shows running only around the Data_Write call.
    write_->setRunning(true);
    const EditorWrite written = Data_Write(link_, *number, rows);
    write_->setRunning(false);
    // A panel exists for the number only after a read and only within the reported count: with a
    // count of 4, a write to number 6 has no panel to refresh.
    const bool hasPanel = readDone_ && *number <= count_;
    switch (written.result) {
    case EditorWrite::Result::Refused:
        flashBackground(editGrid_, FlashColour::Red, kWriteFlashMs);
        if (!written.readBack) {
            // A good refusal: the meter kept what it had, the panels stand.
            showNote(writeNote_, QStringLiteral("Суточное расписание № %1 не записано: %2.")
                                     .arg(*number)
                                     .arg(written.failure));
            return;
        }
        // Read back after a damaged reply: the meter still holds other zones.
        showNote(writeNote_, EditorUiText::ReadBackDiffers.arg(*number).arg(written.cause));
        // The read-back zones are what the meter holds, so the model records them as the
        // schedule's zones.
        noteScheduleOnMeter(model_, *number, written.readBack);
        if (hasPanel)
            refreshPanel(*number, written.readBack, FlashColour::Red);
        return;
    case EditorWrite::Result::Unconfirmed:
        // The meter may or may not hold the new zones: nothing of this
        // schedule is shown as the meter's until it is read again.
        flashBackground(editGrid_, FlashColour::Red, kWriteFlashMs);
        showNote(writeNote_, EditorUiText::Unconfirmed.arg(*number).arg(written.cause));
        // An empty optional erases the schedule's zones from the meter knowledge, so the tariffs
        // in use become unknown until the schedule is read.
        noteScheduleOnMeter(model_, *number, std::nullopt);
        if (hasPanel)
            refreshPanel(*number, std::nullopt, FlashColour::Red);
        return;
    // Only a confirmed write reaches the code after the switch.
    case EditorWrite::Result::Confirmed: break;
    }
    showNote(writeNote_, {});
    // The written number becomes the default for the next write.
    edited_ = *number;
    if (hasPanel) {
        // The panel shows the meter's schedule as read after the write.
        const auto zones = written.readBack ? written.readBack : ReadDailyZones(link_, *number);
        // When no read-back succeeds, the model still records the zones just written, while the
        // panel shows the schedule as not read.
        noteScheduleOnMeter(model_, *number, zones ? zones : std::optional(editZones(rows)));
        refreshPanel(*number, zones, FlashColour::Lime);
    } else {
        // Without a panel, the grid's own zones are recorded as the meter's, and the grid flashes
        // in place of a panel.
        noteScheduleOnMeter(model_, *number, editZones(rows));
        flashBackground(editGrid_, FlashColour::Lime, kWriteFlashMs);
        // After a read, the heading tells the operator that the written number lies beyond the
        // count of panels read.
        if (readDone_)
            heading_->setText(EditorUiText::NoPanel.arg(*number).arg(count_));
    }
}

void DailyEditorDialog::refreshPanel(int n, const std::optional<QList<ZoneRecord>>& zones, const QColor& flash)
{
    // n must name an existing panel; writeClicked checks hasPanel before calling.
    fillPanel(n, zones);
    flashBackground(panels_[n - 1].grid, flash, kWriteFlashMs);
}

bool DailyEditorDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Delete empties the current cell, so that a zone can be taken out.
    if (watched == editGrid_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete && editGrid_->currentItem()) {
        editGrid_->currentItem()->setText(QString());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void DailyEditorDialog::done(int result)
{
    // QDialog's close, accept and reject all end in done, so finish runs however the dialog is
    // closed.
    finish();
    QDialog::done(result);
}

void DailyEditorDialog::finish()
{
    if (readDone_) {
        // Only the schedules the meter has: panel 1 stands even when it
        // reported none.
        QList<std::optional<QList<PanelRow>>> rows;
        // Only panels within the reported count are handed over: with a count of 0, panel 1 still
        // exists but an empty list is written.
        for (int i = 0; i < count_ && i < panels_.size(); ++i)
            rows.append(panels_[i].rows);
        Write_Memo(model_, rows);
        // Tells run's caller that Write_Memo was given the panels of this read.
        replaced_ = true;
    }
    // The edit grid, heading and panels are reset so that the next run starts as if the dialog
    // were new.
    for (int r = 0; r < editGrid_->rowCount(); ++r)
        for (int c = 0; c < 3; ++c)
            if (editGrid_->item(r, c))
                editGrid_->item(r, c)->setText(QString());
    editGrid_->setRowCount(kEditRows);
    heading_->clear();
    clearPanels();
    readDone_ = false;
    count_ = 0;
    read_->setEnabled(true);
    write_->setEnabled(false);
}

}  // namespace solvex
