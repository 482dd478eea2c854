/*
 * Builds the tariff page at fixed geometry: a months-by-weekdays grid of daily-schedule numbers, a
 * holiday grid, fill-mode selector panels stacked over the holiday panel, and a read-only listing.
 * The page mirrors a shared TariffModel, which the read, write and file operations change through
 * free functions. Cell edits go straight into model_ through cellChanged handlers, and every show
 * routine repaints from model_ under a QSignalBlocker so that repainting does not come back as
 * edits. All pick lists and selectors draw their choices from usedList_, which Create_List_STR
 * rebuilds from model_.used. The owner hooks in through optional callbacks such as chooseFile,
 * openEditor, resultPanel and tariffsInUseChanged, and each one is tested before it is called.
 */
#include "tariff/ui/tariff_page.h"

#include "link/meter_link.h"
#include "platform/atomic_file.h"
#include "tariff/schedule_file.h"
#include "tariff/ui/pick_list_delegate.h"
#include "tariff/ui/write_choice_dialog.h"
#include "widgets/busy_cursor.h"
#include "widgets/field_flash.h"
#include "widgets/help_panel.h"
#include "widgets/lamp_button.h"
#include "widgets/operation_gate.h"
#include "widgets/progress_window.h"
#include "widgets/ui_text.h"
#include "widgets/error_box.h"
#include "widgets/message_strip.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableWidget>

namespace solvex {

namespace {

constexpr int kMonthColumnWidth = 75;
constexpr int kDayColumnWidth = 31;
constexpr int kRowHeight = 19;
// Each growHolidayGrid call adds this to the holiday grid's height, while rows are drawn 2 px
// shorter. Growth starts at kHolidayGridStart and stops once the height reaches kHolidayGridMax:
// 46 + 12 × 23 = 322 is the last height, and past it rows scroll.
constexpr int kHolidayRowStep = 23;
constexpr int kHolidayGridMax = 320;
constexpr int kHolidayGridStart = 46;
const QColor& kLamp = LampColour::Green;
const QColor kListingGrey(0xC0, 0xC0, 0xC0);

// ColMonthInt holds the month number derived from the month name; the column is hidden.
enum HolidayColumn { ColDate = 0, ColMonth = 1, ColNumb = 2, ColMonthInt = 3 };

// Text is centred; editable=false clears only the editable flag, so month-name cells can still be
// selected but not edited.
QTableWidgetItem* textItem(const QString& text, bool editable = true)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    if (!editable)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// A palette alone does not paint a plain widget's background; autoFillBackground makes the Window
// colour show.
void paintGroup(QWidget* w, const QColor& colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// Posts a cell being edited in `grid` (its editor's value goes into the table).
void postEdit(QTableWidget* grid)
{
    // Only the editor at the current index is looked up. commitData runs the delegate's
    // setModelData and closeEditor removes the editor; both are protected slots of
    // QAbstractItemView, so they are invoked by name with a direct connection and finish before
    // this returns.
    QWidget* editor = grid->indexWidget(grid->currentIndex());
    if (!editor)
        return;
    QMetaObject::invokeMethod(grid, "commitData", Qt::DirectConnection, Q_ARG(QWidget*, editor));
    QMetaObject::invokeMethod(grid, "closeEditor", Qt::DirectConnection, Q_ARG(QWidget*, editor),
                              Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
}

QComboBox* makeSelector(QWidget* parent, const QString& label)
{
    // Pick-only: a selector offers just the numbers Create_List_STR puts in it.
    auto* combo = new QComboBox(parent);
    combo->setEditable(false);
    combo->setAccessibleName(label);
    return combo;
}

}  // namespace

TariffPage::TariffPage(MeterLink& link, TariffModel& model, QWidget* parent)
    : QWidget(parent), link_(link), model_(model)
{
    setObjectName(QStringLiteral("Rasp"));
    paintGroup(this, kPanelGrey);

    // The build order matters: the holiday panel wires help_, which the schedule panel creates,
    // and setFillMode below uses the selector panels, fill_ and the mode buttons.
    buildSchedulePanel();
    buildButtonPanel();
    buildHolidayPanel();
    buildSelectorPanels();
    buildListingPanel();

    note_ = new ResultNote(this);
    note_->setObjectName(QStringLiteral("readNote"));
    note_->setGeometry(4, 410, 749, 48);

    choice_ = new WriteChoiceDialog(this);

    // The default chooser runs a modal dialog in scheduleFolder and returns an empty string on
    // cancel, which every caller treats as "do nothing"; when saving, it accepts a new name and
    // adds "tr" when no suffix is typed.
    chooseFile = [this](bool saving) {
        const QString filter = ScheduleFileText::Filter;
        QFileDialog dialog(window(), QString(), scheduleFolder, filter);
        dialog.setDefaultSuffix(QStringLiteral("tr"));
        dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    };

    // Mode 0 enables the holiday panel and disables the selectors; the selectors are then filled
    // and the model shown, so the page opens already mirroring model_.
    setFillMode(0);
    Create_List_STR();
    showModel();
}

// ---- building ------------------------------------------------------------------

void TariffPage::buildSchedulePanel()
{
    schedulePanel_ = new QGroupBox(TariffPageText::SchedulePanel, this);
    schedulePanel_->setObjectName(QStringLiteral("schedulePanel"));
    schedulePanel_->setGeometry(4, 2, 300, 272);

    // Row m is a month; column 0 holds its name and columns 1..kWeekdays its day cells.
    tariffGrid_ = new QTableWidget(kMonths, 1 + kWeekdays, schedulePanel_);
    tariffGrid_->setObjectName(QStringLiteral("tariffGrid"));
    tariffGrid_->setAccessibleName(TariffPageText::SchedulePanel);
    QStringList titles{TariffPageText::MonthColumn};
    titles += TariffPageText::DayColumns;
    tariffGrid_->setHorizontalHeaderLabels(titles);
    tariffGrid_->verticalHeader()->hide();
    tariffGrid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tariffGrid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tariffGrid_->horizontalHeader()->setFixedHeight(20);
    tariffGrid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tariffGrid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tariffGrid_->verticalHeader()->setDefaultSectionSize(kRowHeight);
    tariffGrid_->setColumnWidth(0, kMonthColumnWidth);
    for (int d = 1; d <= kWeekdays; ++d)
        tariffGrid_->setColumnWidth(d, kDayColumnWidth);
    tariffGrid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                                 QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    tariffGrid_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The width is the sum of the columns plus both frame edges, and the height covers the 20 px
    // header plus every month row, so the whole grid fits without its disabled scroll bars.
    const int width = kMonthColumnWidth + kWeekdays * kDayColumnWidth + 2 * tariffGrid_->frameWidth();
    tariffGrid_->setGeometry(3, 18, width, 20 + kMonths * kRowHeight + 2 * tariffGrid_->frameWidth());
    for (int m = 0; m < kMonths; ++m) {
        tariffGrid_->setItem(m, 0, textItem(monthNames().at(m), false));
        for (int d = 1; d <= kWeekdays; ++d)
            tariffGrid_->setItem(m, d, textItem(QString()));
    }
    // The delegate reads usedList_ at every edit, so it follows Create_List_STR without being
    // replaced; the grid owns this one delegate, which serves every weekday column.
    auto* delegate = new PickListDelegate([this] { return usedList_; }, true, tariffGrid_);
    for (int d = 1; d <= kWeekdays; ++d)
        tariffGrid_->setItemDelegateForColumn(d, delegate);
    connect(tariffGrid_, &QTableWidget::cellChanged, this, &TariffPage::tariffCellEdited);

    // The help panel is a sibling of the panels, not a child of one, and starts hidden;
    // setFillMode raises it last so it stays on top.
    help_ = new HelpPanel(this);
    help_->setObjectName(QStringLiteral("holidayHelp"));
    help_->setAccessibleName(TariffPageText::HelpTitle);
    help_->setToolTip(TariffPageText::HideHint);
    help_->setHelpText(TariffPageText::Help);
    help_->setContentsMargins(0, 18, 0, 0);
    help_->setGeometry(40, 20, 220, 250);
    auto* helpTitle = new QLabel(TariffPageText::HelpTitle, help_);
    QFont bold = helpTitle->font();
    bold.setBold(true);
    helpTitle->setFont(bold);
    helpTitle->move(6, 3);
    help_->hide();
}

void TariffPage::buildButtonPanel()
{
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("buttonPanel"));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setGeometry(4, 276, 300, 132);

    write_ = new LampButton(TariffPageText::Write, kLamp, panel);
    write_->setObjectName(QStringLiteral("LEDButton8"));
    write_->setGeometry(4, 6, 162, 28);
    fill_ = new QPushButton(TariffPageText::Fill, panel);
    fill_->setObjectName(QStringLiteral("fill"));
    fill_->setGeometry(170, 6, 124, 28);
    save_ = new LampButton(TariffPageText::Save, kLamp, panel);
    save_->setObjectName(QStringLiteral("saveFile"));
    save_->setGeometry(4, 38, 162, 28);
    load_ = new QPushButton(TariffPageText::Load, panel);
    load_->setObjectName(QStringLiteral("loadFile"));
    load_->setGeometry(170, 38, 124, 28);

    modeBox_ = new QGroupBox(panel);
    modeBox_->setObjectName(QStringLiteral("fillMode"));
    modeBox_->setAccessibleName(QStringLiteral("Режим заполнения"));
    modeBox_->setGeometry(6, 70, 288, 56);
    modeGroup_ = new QButtonGroup(this);
    // Button ids: 0 keeps the table as typed (Fill is disabled), 1 fills from the weekday
    // selectors, 2 from the month selectors; setFillMode and FillTable read these ids.
    const QPoint places[3] = {{8, 8}, {150, 8}, {8, 30}};
    for (int i = 0; i < 3; ++i) {
        modes_[i] = new QRadioButton(TariffPageText::Modes[i], modeBox_);
        modes_[i]->move(places[i]);
        modes_[i]->adjustSize();
        modeGroup_->addButton(modes_[i], i);
    }
    modes_[0]->setChecked(true);
    // Only the newly checked button acts, so each switch calls setFillMode once.
    connect(modeGroup_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            setFillMode(id);
    });

    connect(write_, &QPushButton::clicked, this, &TariffPage::WriteSchedulePage);
    connect(fill_, &QPushButton::clicked, this, &TariffPage::FillTable);
    connect(save_, &QPushButton::clicked, this, &TariffPage::SaveToFile);
    connect(load_, &QPushButton::clicked, this, &TariffPage::LoadFromFile);
}

void TariffPage::buildHolidayPanel()
{
    holidayPanel_ = new QGroupBox(TariffPageText::HolidayPanel, this);
    holidayPanel_->setObjectName(QStringLiteral("holidayPanel"));
    holidayPanel_->setGeometry(308, 2, 214, 406);
    paintGroup(holidayPanel_, kPanelGrey);

    auto* title = new QLabel(TariffPageText::HolidayTitle, holidayPanel_);
    title->setObjectName(QStringLiteral("holidayTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setFrameShape(QFrame::Panel);
    title->setFrameShadow(QFrame::Raised);
    title->setGeometry(4, 18, 206, 18);

    holidayGrid_ = new QTableWidget(0, 4, holidayPanel_);
    holidayGrid_->setObjectName(QStringLiteral("holidayGrid"));
    holidayGrid_->setAccessibleName(TariffPageText::HolidayPanel);
    QStringList titles = TariffPageText::HolidayColumns;
    titles.append(QStringLiteral("MonthInt"));
    holidayGrid_->setHorizontalHeaderLabels(titles);
    holidayGrid_->setColumnWidth(ColDate, 48);
    holidayGrid_->setColumnWidth(ColMonth, 65);
    holidayGrid_->setColumnWidth(ColNumb, 48);
    holidayGrid_->setColumnHidden(ColMonthInt, true);
    holidayGrid_->horizontalHeader()->setFixedHeight(20);
    holidayGrid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    holidayGrid_->verticalHeader()->setDefaultSectionSize(kHolidayRowStep - 2);
    holidayGrid_->verticalHeader()->setFixedWidth(28);
    holidayGrid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    holidayGrid_->setSelectionBehavior(QAbstractItemView::SelectItems);
    holidayGrid_->setSelectionMode(QAbstractItemView::SingleSelection);
    holidayGrid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                                  QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    holidayGrid_->setGeometry(4, 36, 206, kHolidayGridStart);
    // The day and tariff-number columns accept typing, and text not in the list becomes the list's
    // first entry; the month column takes only a picked genitive month name.
    holidayGrid_->setItemDelegateForColumn(ColDate, new PickListDelegate([] { return dayList(); }, true, holidayGrid_));
    holidayGrid_->setItemDelegateForColumn(
        ColMonth, new PickListDelegate([] { return genitiveMonthNames(); }, false, holidayGrid_));
    holidayGrid_->setItemDelegateForColumn(ColNumb,
                                           new PickListDelegate([this] { return usedList_; }, true, holidayGrid_));
    // The filter handles Insert, Down and Ctrl+Delete for adding and removing holiday rows.
    holidayGrid_->installEventFilter(this);
    connect(holidayGrid_, &QTableWidget::cellChanged, this, &TariffPage::holidayCellEdited);
    // A click on any cell sets the row's month number from its month name.
    connect(holidayGrid_, &QTableWidget::cellClicked, this, [this](int row, int) {
        hideStrip();
        // The row check skips clicks on rows model_.holidays does not have.
        if (row < 0 || row >= model_.holidays.size())
            return;
        syncMonthInt(model_.holidays[row]);
        showHolidayRow(row);
    });

    reread_ = new QPushButton(TariffPageText::Reread, holidayPanel_);
    reread_->setObjectName(QStringLiteral("reread"));
    reread_->setGeometry(4, 344, 206, 26);
    sort_ = new QPushButton(TariffPageText::Sort, holidayPanel_);
    sort_->setObjectName(QStringLiteral("sortHolidays"));
    sort_->setGeometry(4, 374, 150, 26);
    helpButton_ = new QPushButton(QStringLiteral("?"), holidayPanel_);
    helpButton_->setObjectName(QStringLiteral("holidayHelpButton"));
    helpButton_->setToolTip(TariffPageText::HelpHint);
    helpButton_->setAccessibleName(TariffPageText::HelpHint);
    helpButton_->setGeometry(158, 374, 52, 26);
    toggleHelpWith(helpButton_, help_);

    strip_ = new MessageStrip(holidayPanel_);
    strip_->setObjectName(QStringLiteral("messageStrip"));

    connect(reread_, &QPushButton::clicked, this, &TariffPage::ReadSchedulePage);
    connect(sort_, &QPushButton::clicked, this, &TariffPage::SortHolidays);
}

void TariffPage::buildSelectorPanels()
{
    auto makePanel = [this](const char* name, const QRect& geometry) {
        auto* panel = new QFrame(this);
        panel->setObjectName(QString::fromUtf8(name));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Raised);
        panel->setGeometry(geometry);
        paintGroup(panel, kPanelGrey);
        return panel;
    };
    // Both selector panels lie over the holiday panel's area, the weekday one at the top and the
    // month one below it.
    weekdayPanel_ = makePanel("weekdaySelectors", QRect(308, 2, 214, 112));
    monthPanel_ = makePanel("monthSelectors", QRect(308, 116, 214, 160));

    auto* weekGrid = new QGridLayout(weekdayPanel_);
    weekGrid->setContentsMargins(4, 4, 4, 4);
    weekGrid->setVerticalSpacing(2);
    // Selectors go four to a column: d % 4 is the row and d / 4 the column pair, so d = 5 puts its
    // label in row 1, column 2 and its box in column 3.
    for (int d = 0; d < kWeekdays; ++d) {
        auto* label = new QLabel(TariffPageText::WeekdayLabels[d], weekdayPanel_);
        weekdaySel_[d] = makeSelector(weekdayPanel_, TariffPageText::WeekdayLabels[d]);
        weekdaySel_[d]->setObjectName(QStringLiteral("weekday%1").arg(d + 1));
        label->setBuddy(weekdaySel_[d]);
        weekGrid->addWidget(label, d % 4, (d / 4) * 2);
        weekGrid->addWidget(weekdaySel_[d], d % 4, (d / 4) * 2 + 1);
    }
    auto* monthGrid = new QGridLayout(monthPanel_);
    monthGrid->setContentsMargins(4, 4, 4, 4);
    monthGrid->setVerticalSpacing(2);
    // Months go six to a column: m = 7 puts its label in row 1, column 2 and its box in column 3.
    for (int m = 0; m < kMonths; ++m) {
        auto* label = new QLabel(TariffPageText::MonthLabels[m], monthPanel_);
        monthSel_[m] = makeSelector(monthPanel_, TariffPageText::MonthLabels[m]);
        monthSel_[m]->setObjectName(QStringLiteral("month%1").arg(m + 1));
        label->setBuddy(monthSel_[m]);
        monthGrid->addWidget(label, m % 6, (m / 6) * 2);
        monthGrid->addWidget(monthSel_[m], m % 6, (m / 6) * 2 + 1);
    }
    // Disabled and lowered, the selector panels start behind the holiday panel; setFillMode raises
    // one side or the other later.
    weekdayPanel_->setEnabled(false);
    monthPanel_->setEnabled(false);
    weekdayPanel_->lower();
    monthPanel_->lower();
}

void TariffPage::buildListingPanel()
{
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("listingPanel"));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setGeometry(526, 2, 227, 406);

    heading_ = new QLabel(panel);
    heading_->setObjectName(QStringLiteral("listingHeading"));
    heading_->setAlignment(Qt::AlignCenter);
    heading_->setGeometry(4, 4, 219, 34);

    listing_ = new QPlainTextEdit(panel);
    listing_->setObjectName(QStringLiteral("listing"));
    listing_->setReadOnly(true);
    listing_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    listing_->setGeometry(4, 40, 219, 316);
    QPalette pal = listing_->palette();
    pal.setColor(QPalette::Base, kListingGrey);
    listing_->setPalette(pal);

    editor_ = new QPushButton(uiText(TariffPageText::Editor), panel);
    editor_->setObjectName(QStringLiteral("editorButton"));
    // The button text may hold a line break; the accessible name gets spaces instead.
    editor_->setAccessibleName(uiText(TariffPageText::Editor).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    editor_->setGeometry(4, 360, 219, 40);
    connect(editor_, &QPushButton::clicked, this, [this] {
        // Nothing happens when OperationGate refuses or no openEditor is set.
        if (OperationGate::refused())
            return;
        if (openEditor)
            openEditor();
    });
}

// ---- showing the model ------------------------------------------------------------

void TariffPage::showModel()
{
    // The schedule, holiday and listing views are each redrawn wholly from model_.
    showSchedule();
    showHolidays();
    showListing();
}

void TariffPage::showSchedule()
{
    // The blocker keeps setText from reaching tariffCellEdited.
    const QSignalBlocker block(tariffGrid_);
    for (int m = 0; m < kMonths; ++m) {
        const bool unread = model_.schedule.unread[m];
        for (int d = 0; d <= kWeekdays; ++d) {
            QTableWidgetItem* item = tariffGrid_->item(m, d);
            // Column 0 keeps its month name; day column d takes cells[m][d - 1], since cells has
            // no month column.
            if (d > 0)
                item->setText(model_.schedule.cells[m][d - 1]);
            // An unread month marks every cell of its row, name included, with kUnread, a tooltip
            // and an accessible description; a read month clears all three.
            item->setBackground(unread ? QBrush(kUnread) : QBrush());
            item->setToolTip(unread ? TariffPageText::NotRead : QString());
            item->setData(Qt::AccessibleDescriptionRole, unread ? TariffPageText::NotRead : QVariant());
        }
    }
}

void TariffPage::showHolidayRow(int row)
{
    const QSignalBlocker block(holidayGrid_);
    const HolidayEntry& h = model_.holidays.at(row);
    // A zero numbTR or monthInt shows as an empty cell, not "0".
    const QString texts[4] = {h.date, h.month, h.numbTR ? QString::number(h.numbTR) : QString(),
                              h.monthInt ? QString::number(h.monthInt) : QString()};
    for (int c = 0; c < 4; ++c) {
        QTableWidgetItem* item = holidayGrid_->item(row, c);
        // Rows made by setRowCount have no items, so items are created on first use.
        if (!item) {
            holidayGrid_->setItem(row, c, textItem(texts[c]));
        } else {
            item->setText(texts[c]);
        }
    }
}

void TariffPage::showHolidays()
{
    {
        const QSignalBlocker block(holidayGrid_);
        // Rows are dropped and recreated under the blocker; each row is then filled by
        // showHolidayRow, which blocks signals itself.
        holidayGrid_->setRowCount(0);
        holidayGrid_->setRowCount(int(model_.holidays.size()));
    }
    for (int i = 0; i < model_.holidays.size(); ++i) {
        showHolidayRow(i);
        growHolidayGrid();
    }
    QPalette pal = holidayGrid_->palette();
    // The holiday list has a single known flag, so an unread list colours the grid's base rather
    // than single rows.
    pal.setColor(QPalette::Base, model_.holidaysKnown ? palette().color(QPalette::Base) : kUnread);
    holidayGrid_->setPalette(pal);
    holidayGrid_->setAccessibleDescription(model_.holidaysKnown ? QString() : TariffPageText::NotRead);
    holidayGrid_->setToolTip(model_.holidaysKnown ? QString() : TariffPageText::NotRead);
}

void TariffPage::growHolidayGrid()
{
    if (holidayGrid_->height() < kHolidayGridMax)
        holidayGrid_->resize(holidayGrid_->width(), holidayGrid_->height() + kHolidayRowStep);
}

void TariffPage::showListing()
{
    heading_->setText(uiText(solvex::listingHeading(model_.origin)));
    heading_->setAccessibleName(heading_->text().replace(QLatin1Char('\n'), QLatin1Char(' ')));
    listing_->setPlainText(model_.listing.join(QLatin1Char('\n')));
    // The cursor goes to the start so the listing is shown from its first line.
    listing_->moveCursor(QTextCursor::Start);
}

void TariffPage::startOver()
{
    // Runs CreateTable_TarRasp and CreateTable_Happy on model_, rebuilds the pick lists before
    // repainting, clears the result note and notifies the owner.
    CreateTable_TarRasp(model_);
    CreateTable_Happy(model_);
    Create_List_STR();
    showModel();
    showNote(QString());
    notifyTariffs();
}

void TariffPage::Create_List_STR()
{
    // Every pick list and selector takes this list: the delegates read it at each edit, and the
    // selectors are refilled below.
    usedList_ = solvex::usedNumberList(model_.used);
    auto fillSelector = [this](QComboBox* combo) {
        const QSignalBlocker block(combo);
        combo->clear();
        combo->addItems(usedList_);
        combo->setMaxVisibleItems(std::max<int>(1, std::min<int>(PickListDelegate::kMaxRows, int(usedList_.size()))));
        // A selector shows its first number, or nothing when the list is empty, which FillTable
        // reads as "leave the cell".
        combo->setCurrentIndex(usedList_.isEmpty() ? -1 : 0);
    };
    for (QComboBox* c : weekdaySel_)
        fillSelector(c);
    for (QComboBox* c : monthSel_)
        fillSelector(c);
}

void TariffPage::listingReplaced()
{
    // Only the numbers drawn from model_.used and the listing are refreshed; the grids keep their
    // contents.
    Create_List_STR();
    showListing();
    notifyTariffs();
}

// ---- editing ----------------------------------------------------------------------------

void TariffPage::tariffCellEdited(int row, int column)
{
    // Column 0 is the month name, not a schedule cell, so it is ignored.
    if (column < 1 || row < 0 || row >= kMonths)
        return;
    model_.schedule.cells[row][column - 1] = tariffGrid_->item(row, column)->text();
    // A month stops being unread only once every one of its weekday cells is non-empty; the grid
    // is then redrawn to clear the row's marking. Emptying a cell never marks it unread again.
    bool whole = true;
    for (const QString& cell : model_.schedule.cells[row])
        whole = whole && !cell.isEmpty();
    if (whole && model_.schedule.unread[row]) {
        model_.schedule.unread[row] = false;
        showSchedule();
    }
}

void TariffPage::holidayCellEdited(int row, int column)
{
    if (row < 0 || row >= model_.holidays.size())
        return;
    HolidayEntry& h = model_.holidays[row];
    const QString text = holidayGrid_->item(row, column) ? holidayGrid_->item(row, column)->text() : QString();
    switch (column) {
    case ColDate: h.date = text; break;
    case ColMonth:
        h.month = text;
        syncMonthInt(h);
        break;
    // Text that is not a number stores 0, which showHolidayRow then shows as an empty cell.
    case ColNumb: h.numbTR = text.toInt(); break;
    // The hidden ColMonthInt column is never written back from the grid.
    default: return;
    }
    // The row is redrawn so each cell shows what was stored, such as the integer form of a typed
    // tariff number.
    showHolidayRow(row);
}

void TariffPage::insertHoliday(int at)
{
    // at is clamped to 0..size, so the Down key's rowCount() appends at the end; the new default
    // entry gets the current cell at its date column.
    at = std::clamp(at, 0, int(model_.holidays.size()));
    model_.holidays.insert(at, HolidayEntry{});
    showHolidays();
    holidayGrid_->setCurrentCell(at, ColDate);
}

void TariffPage::deleteHoliday(int row)
{
    if (row < 0 || row >= model_.holidays.size())
        return;
    // Deletion asks first; Cancel or closing the box keeps the row.
    QMessageBox box(QMessageBox::Question, QString(), TariffPageText::DeleteQuestion,
                    QMessageBox::Ok | QMessageBox::Cancel, window());
    box.setObjectName(QStringLiteral("deleteHoliday"));
    if (box.exec() != QMessageBox::Ok)
        return;
    model_.holidays.removeAt(row);
    showHolidays();
    // The cursor stays at the same index, or moves to the new last row: deleting row 4 of rows
    // 0..4 leaves row 3 current.
    if (!model_.holidays.isEmpty())
        holidayGrid_->setCurrentCell(std::min(row, int(model_.holidays.size()) - 1), ColDate);
}

bool TariffPage::eventFilter(QObject* watched, QEvent* event)
{
    // Keys that match are consumed; all other keys, and every key while editing is off, pass on.
    if (watched == holidayGrid_ && event->type() == QEvent::KeyPress) {
        // Rows are added and removed only while the grid is editable.
        if (holidayGrid_->editTriggers() == QAbstractItemView::NoEditTriggers)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const int row = holidayGrid_->currentRow();
        if (key->key() == Qt::Key_Insert && key->modifiers() == Qt::NoModifier) {
            // With no current row, Insert adds at the top; otherwise the new row goes above the
            // current one.
            insertHoliday(row < 0 ? 0 : row);
            return true;
        }
        // With an empty grid currentRow() is -1, which equals rowCount() - 1, so Down adds the
        // first row too.
        if (key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier &&
            row == holidayGrid_->rowCount() - 1) {
            insertHoliday(holidayGrid_->rowCount());
            return true;
        }
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier) {
            deleteHoliday(row);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TariffPage::setFillMode(int mode)
{
    // The button is checked under a blocker so idToggled does not call back into this; mode must
    // be 0, 1 or 2 to index modes_.
    if (modeGroup_->checkedId() != mode) {
        const QSignalBlocker block(modeGroup_);
        modes_[mode]->setChecked(true);
    }
    // Only the selector panel for the mode is enabled, and Fill works only in modes 1 and 2.
    weekdayPanel_->setEnabled(mode == 1);
    monthPanel_->setEnabled(mode == 2);
    fill_->setEnabled(mode != 0);
    // Mode 0 shows and enables the holiday panel; modes 1 and 2 disable it and raise both selector
    // panels over it.
    if (mode == 0) {
        holidayPanel_->setEnabled(true);
        holidayPanel_->raise();
    } else {
        holidayPanel_->setEnabled(false);
        weekdayPanel_->raise();
        monthPanel_->raise();
    }
    help_->raise();
}

// checkedId() is -1 when nothing is checked, and that reads as mode 0.
int TariffPage::fillMode() const { return std::max(0, modeGroup_->checkedId()); }

void TariffPage::FillTable()
{
    const int mode = fillMode();
    if (mode == 0)
        return;
    for (int m = 0; m < kMonths; ++m) {
        for (int d = 0; d < kWeekdays; ++d) {
            // Mode 1 gives every month's day d the value of weekday selector d; mode 2 gives every
            // day of month m the value of month selector m. For example, in mode 2 with month m's
            // selector on "2", that whole row becomes "2".
            const QString value = mode == 1 ? weekdaySel_[d]->currentText() : monthSel_[m]->currentText();
            // A selector without items (no daily schedule in use) leaves its cells alone.
            if (!value.isEmpty())
                model_.schedule.cells[m][d] = value;
        }
        // As with hand edits, a month left with no empty cell stops being unread.
        bool whole = true;
        for (const QString& cell : model_.schedule.cells[m])
            whole = whole && !cell.isEmpty();
        if (whole)
            model_.schedule.unread[m] = false;
    }
    showSchedule();
}

void TariffPage::SortHolidays()
{
    // The open holiday edit is posted first, so the entry being typed is sorted with its new
    // value; the strip is hidden because its row may have moved.
    postEdit(holidayGrid_);
    sortHolidays(model_.holidays);
    showHolidays();
    hideStrip();
}

void TariffPage::showStrip(int row, const QString& text)
{
    strip_->setMessage(text);
    // The strip's height comes from the problem row's tariff-number cell, mapped from the viewport
    // into the holiday panel; the strip is right-aligned to the grid's right edge, with its x
    // clamped to 0.
    const QRect cell = holidayGrid_->visualRect(holidayGrid_->model()->index(row, ColNumb));
    const QPoint at = holidayGrid_->viewport()->mapTo(holidayPanel_, cell.topLeft());
    strip_->showAt(QPoint(std::max(0, holidayGrid_->geometry().right() - strip_->width()), at.y()));
}

void TariffPage::hideStrip() { strip_->hide(); }

void TariffPage::showNote(const QString& text)
{
    result_ = text;
    showNotes();
}

void TariffPage::setLcdReason(const QString& reason)
{
    // An empty reason clears the line; any other reason is wrapped in the LcdUnavailable text.
    lcdReason_ = reason.isEmpty() ? QString() : TariffPageText::LcdUnavailable.arg(reason);
    showNotes();
}

void TariffPage::showNotes()
{
    // The result line comes first and the LCD reason second; empty lines are skipped, so with both
    // empty the note gets empty text.
    QStringList lines;
    for (const QString& line : {result_, lcdReason_})
        if (!line.isEmpty())
            lines.append(line);
    note_->setNote(lines.join(QLatin1Char('\n')));
}

void TariffPage::notifyTariffs()
{
    // tariffsInUseChanged is optional; without it this does nothing.
    if (tariffsInUseChanged)
        tariffsInUseChanged();
}

// ---- the read --------------------------------------------------------------------------

void TariffPage::ReadSchedulePage()
{
    if (OperationGate::refused())
        return;
    BusyCursorScope busy;
    if (showWaitingPage)
        showWaitingPage();
    hideStrip();
    // The page starts over: mode "Все по таблице", selectors off, lamp green.
    setFillMode(0);
    write_->setLampColor(kLamp);
    showNote(QString());

    TariffReading reading;
    {
        // The progress window is destroyed when this block ends, before the page is repainted.
        ProgressWindow progress(window(), TariffProgress::ReadTitle);
        reading = solvex::ReadSchedulePage(link_, model_, progress);
    }
    // resultPanel gets empty text, clearing the last write's result.
    if (resultPanel)
        resultPanel(QString());
    // Lists and grids are redrawn before the abandoned check, so they show whatever the read left
    // in model_; the note, the notification and the page switch follow only when the read was not
    // abandoned.
    Create_List_STR();
    showModel();
    if (reading.abandoned)
        return;  // another meter answers now: the window went on to open it
    showNote(tariffReadNote(reading));
    notifyTariffs();
    if (showTariffPage)
        showTariffPage(reading.complete);
}

// ---- the write ---------------------------------------------------------------------------

void TariffPage::WriteSchedulePage()
{
    if (OperationGate::refused())
        return;
    // A cell being edited is posted first, so the sort and the write take it
    // (the sort posts the holiday grid's).
    postEdit(tariffGrid_);
    // Focus moves off the grids to the mode box before the holidays are sorted and checked.
    modeBox_->setFocus();
    SortHolidays();

    // A holiday problem stops the write before any question: its row is selected and focused, and
    // the strip shows the message beside it.
    if (const auto problem = checkHolidays(model_.holidays)) {
        holidayGrid_->setCurrentCell(problem->row, ColDate);
        holidayGrid_->selectRow(problem->row);
        showStrip(problem->row, problem->message);
        holidayGrid_->setFocus();
        return;
    }

    BusyCursorScope busy;
    // The holiday panel is enabled and raised whatever the fill mode, and it stays so if the
    // choice is cancelled.
    holidayPanel_->setEnabled(true);
    holidayPanel_->raise();
    help_->raise();
    const auto mode = choice_->ask();
    // No mode means the choice was cancelled, and nothing is written.
    if (!mode)
        return;

    write_->setRunning(true);
    showNote(QString());
    // "Перезаписать все": the pick lists offer the blocks of the listing,
    // refreshed before the months add the table's own numbers.
    if (*mode == WriteMode::All) {
        model_.used = usedFromListing(model_.listing);
        Create_List_STR();
    }
    TariffWriteResult result;
    {
        ProgressWindow progress(window(), TariffProgress::WriteTitle);
        // When maxFrameLength is unset or returns nothing, the write gets nullopt.
        const std::optional<int> frame = maxFrameLength ? maxFrameLength() : std::nullopt;
        result = solvex::WriteSchedulePage(link_, model_, *mode, frame, progress);
    }
    const bool ok = result.allWritten();
    // The tariff grid flashes lime or red by allWritten(); the holiday grid flashes lime when
    // written, red for any other known outcome, and not at all when the outcome is Unknown.
    flashBackground(tariffGrid_, ok ? FlashColour::Lime : FlashColour::Red, kFlashMs);
    if (result.holidays == HolidayOutcome::Written)
        flashBackground(holidayGrid_, FlashColour::Lime, kFlashMs);
    else if (result.holidays != HolidayOutcome::Unknown)
        flashBackground(holidayGrid_, FlashColour::Red, kFlashMs);
    if (resultPanel)
        resultPanel(ok ? TariffPageText::Written : TariffPageText::NotWritten);
    showNote(result.failureText());
    notifyTariffs();
    write_->setRunning(false);
    // The lamp keeps this colour until the next write or a read.
    write_->setLampColor(ok ? LampColour::Lime : LampColour::Red);
}

// ---- schedule files --------------------------------------------------------------------

void TariffPage::SaveToFile()
{
    if (OperationGate::refused())
        return;
    // Open edits in both grids are posted, so the file takes them.
    postEdit(tariffGrid_);
    postEdit(holidayGrid_);
    // A file stands for what the meter holds: a part that was not read
    // would go into it as empty (no holidays, no zones) and a write from
    // the file would then erase the meter's own.
    if (const QStringList unread = unreadParts(model_); !unread.isEmpty()) {
        showErrorBox(window(), TariffPageText::SaveRefusedHead + unread.join(QStringLiteral("; ")) +
                                   TariffPageText::SaveRefusedTail);
        return;
    }
    // The bytes are built from model_ before the file is chosen.
    const QByteArray bytes = scheduleFileBytes(model_);
    const QString chosen = chooseFile ? chooseFile(true) : QString();
    if (chosen.isEmpty())
        return;
    const QString path = scheduleFileName(chosen);
    save_->setRunning(true);
    QString error;
    // A failure's text comes back in error and is shown as it is; the lamp shows running only
    // while the write lasts.
    const bool written = writeFileAtomically(path, bytes, FileAccess::Default, &error);
    save_->setRunning(false);
    if (!written) {
        showErrorBox(window(), error);
        return;
    }
    // Success is reported on the link's status line with the bare file name.
    link_.showStatus(ScheduleFileText::Saved + QFileInfo(path).fileName());
}

void TariffPage::LoadFromFile()
{
    if (OperationGate::refused())
        return;
    const QString path = chooseFile ? chooseFile(false) : QString();
    if (path.isEmpty())
        return;
    QString error;
    // Refused before reading when larger than any schedule file can be.
    const std::optional<ScheduleFileContent> content = readScheduleFile(path, &error);
    if (!content) {
        showErrorBox(window(), error);
        return;
    }
    link_.showStatus(ScheduleFileText::Loaded + QFileInfo(path).fileName());
    // The page is then rebuilt in the same order as after a read: strip and note cleared, pick
    // lists first, then the grids and listing.
    applyScheduleFile(model_, *content);
    hideStrip();
    showNote(QString());
    Create_List_STR();
    showModel();
    // The meter is untouched: what is known of its tariffs stays.
    notifyTariffs();
}

}  // namespace solvex
