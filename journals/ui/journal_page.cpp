/*
 * Builds the page that reads one of journals 3, 7 or 8 from the meter and shows its rows in one of
 * two grids, with a bar chart under the grid of journals 7 and 8. The power and energy tables are
 * members that the two models read through references, so every read refills a table in place and
 * then calls reload() on its model. Choosing a journal reads its header, and "Прочитать" reads the
 * header again before it reads the records. Export, picture and folder actions go through
 * replaceable hooks, and each handler first asks OperationGate whether it may run.
 */
#include "journals/ui/journal_page.h"

#include "journals/journal_workbook.h"
#include "journals/ui/journal_table_model.h"
#include "link/meter_link.h"
#include "platform/atomic_file.h"
#include "platform/xls_workbook.h"
#include "widgets/chart_module.h"
#include "widgets/spreadsheet_save_dialog.h"
#include "widgets/busy_cursor.h"
#include "widgets/operation_gate.h"
#include "widgets/progress_window.h"
#include "widgets/two_level_header.h"
#include "widgets/ui_text.h"

#include <QBuffer>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QUrl>

namespace solvex {

namespace {

// Grid heights: 67 pixels before a read; each decoded timestamp (journal 3)
// or record (journals 7 and 8) adds 23 while the grid is below 344.
constexpr int kGridStartHeight = 67;
constexpr int kGridStep = 23;
constexpr int kGridGrowLimit = 344;
// Added to the sum of the column widths to give the grid's width, which leaves room for the
// vertical header and the scroll bar.
constexpr int kGridExtraWidth = 60;
constexpr int kGridTop = 62;
// With the chart of journals 7 and 8 under it, the grid grows while it is
// below this, and the chart takes the rest down to the bottom bar.
constexpr int kGridChartLimit = 150;
// Vertical space between the bottom of the energy grid and the top of the chart.
constexpr int kChartGap = 4;
constexpr int kChartBottom = 426;
constexpr int kChartWidth = 740;
// Journal 3 moves to its last row from 16 rows on; journals 7 and 8 to
// their first row above 16 rows.
constexpr int kCurrentRowLimit = 16;

// Gets the height by adding one step per item and stopping once the limit is reached, so the last
// step may overshoot it. With the default limit, 5 power rows (10 items) give 67 + 230 = 297, and
// 13 or more items cap at 343 + 23 = 366. With kGridChartLimit, 4 or more items cap at 136 + 23 =
// 159.
int gridHeight(int items, int limit = kGridGrowLimit)
{
    int height = kGridStartHeight;
    for (int i = 0; i < items && height < limit; ++i)
        height += kGridStep;
    return height;
}

// Makes a raised panel whose title label sits 4 pixels from the left edge. adjustSize() shrinks
// the label to its text before it is centred vertically in the panel.
QFrame* titledPanel(QWidget* parent, const QRect& geometry, const QString& title, const char* name)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromUtf8(name));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setGeometry(geometry);
    auto* label = new QLabel(title, panel);
    label->setGeometry(4, 0, geometry.width() / 2, geometry.height());
    label->adjustSize();
    label->move(4, (geometry.height() - label->height()) / 2);
    return panel;
}

// The field is inset 6 pixels from the panel's top and bottom and centres its text. Its accessible
// name is the panel title without spaces or the colon, so " Глубина:" becomes "Глубина".
QLineEdit* readOnlyField(QWidget* panel, int x, int width, const QString& name)
{
    auto* field = new QLineEdit(panel);
    field->setReadOnly(true);
    field->setAlignment(Qt::AlignCenter);
    field->setGeometry(x, 6, width, panel->height() - 12);
    field->setAccessibleName(name.trimmed().remove(QLatin1Char(':')));
    return field;
}

}  // namespace

// Both lengths go into the text as given. showRead passes 0 for either one when the header or the
// frame length is missing.
QString JournalPageText::recordTooLong(int recordLength, int maxFrameLength)
{
    return QStringLiteral("Запись журнала (%1 байт) не помещается в кадр счетчика (%2 байт)")
        .arg(recordLength)
        .arg(maxFrameLength);
}

QString JournalPageText::unknownLayout(int journal, int recordLength)
{
    return QStringLiteral("Неизвестный формат записей журнала №%1: длина записи %2 байт").arg(journal).arg(recordLength);
}

// The widgets are placed at fixed pixel positions. All of them are children of the page, and both
// grids stay hidden until a read fills them.
JournalPage::JournalPage(MeterLink& link, const QString& journalsFolder, QWidget* parent)
    : QWidget(parent), link_(link), journalsFolder_(journalsFolder)
{
    setObjectName(QStringLiteral("Журн"));

    const QString journalTitle = QStringLiteral(" Журнал №");
    auto* choice = titledPanel(this, QRect(8, 4, 250, 36), journalTitle, "journalPanel");
    journalBox_ = new QComboBox(choice);
    journalBox_->setObjectName(QStringLiteral("ComboBox2"));
    // The index order 3, 7, 8 matters: RzBitBtn109Click selects index 0, which is journal 3.
    // chosenJournal() turns the current text back into the number.
    journalBox_->addItems({QStringLiteral("3"), QStringLiteral("7"), QStringLiteral("8")});
    journalBox_->setEditable(false);
    journalBox_->setGeometry(82, 6, 52, 24);
    journalBox_->setAccessibleName(journalTitle.trimmed());
    read_ = new QPushButton(JournalPageText::Read, choice);
    read_->setObjectName(QStringLiteral("Button3"));
    read_->setGeometry(142, 5, 100, 26);

    const QString totalTitle = QStringLiteral(" Всего записей:");
    auto* totalPanel = titledPanel(this, QRect(266, 4, 210, 36), totalTitle, "totalPanel");
    total_ = readOnlyField(totalPanel, 124, 78, totalTitle);
    total_->setObjectName(QStringLiteral("totalField"));
    const QString depthTitle = QStringLiteral(" Глубина:");
    auto* depthPanel = titledPanel(this, QRect(484, 4, 160, 36), depthTitle, "depthPanel");
    depth_ = readOnlyField(depthPanel, 80, 70, depthTitle);
    depth_->setObjectName(QStringLiteral("depthField"));

    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("readNote"));
    note_->setGeometry(10, 42, 740, 18);
    note_->setAccessibleName(QStringLiteral("Результат чтения журнала"));
    QPalette notePalette = note_->palette();
    notePalette.setColor(QPalette::WindowText, QColor(160, 0, 0));
    note_->setPalette(notePalette);

    // Each model keeps a reference to its table member and copies nothing, so a table changed in
    // place shows up only after reload().
    powerModel_ = new JournalTableModel(power_, this);
    energyModel_ = new JournalTableModel(energy_, this);
    powerGrid_ = makeGrid(powerModel_, power_, "powerGrid", QStringLiteral("Журнал отключений питания"));
    energyGrid_ = makeGrid(energyModel_, energy_, "energyGrid", QStringLiteral("Журнал потребленной энергии"));

    save_ = new QPushButton(JournalPageText::SaveToExcel, this);
    save_->setObjectName(QStringLiteral("RzButton5"));
    save_->setGeometry(8, 430, 140, 26);
    save_->setEnabled(false);
    savePicture_ = new QPushButton(JournalPageText::SavePicture, this);
    savePicture_->setObjectName(QStringLiteral("savePicture"));
    savePicture_->setGeometry(154, 430, 140, 26);
    savePicture_->setEnabled(false);
    openFolder_ = new QPushButton(JournalPageText::OpenFolder, this);
    openFolder_->setObjectName(QStringLiteral("openJournalFolder"));
    openFolder_->setGeometry(300, 430, 120, 26);
    path_ = new QLabel(ExportText::PathIdle, this);
    path_->setObjectName(QStringLiteral("pathLabel"));
    path_->setGeometry(428, 430, 324, 26);
    path_->setAccessibleName(ExportText::PathIdle);
    path_->hide();

    chartMissing_ = new QLabel(this);
    chartMissing_->setObjectName(QStringLiteral("chartMissing"));
    chartMissing_->setWordWrap(true);
    chartMissing_->hide();

    // Default hooks, used until tests replace them; a null hook is treated as a cancelled dialog
    // or as no browser.
    chooseSaveFile = chooseSpreadsheetFile;
    choosePictureFile = solvex::choosePictureFile;
    openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

    connect(journalBox_, &QComboBox::currentIndexChanged, this, [this] { ComboBox2Change(); });
    connect(read_, &QPushButton::clicked, this, &JournalPage::Button3Click);
    connect(save_, &QPushButton::clicked, this, &JournalPage::RzButton5Click);
    connect(savePicture_, &QPushButton::clicked, this, &JournalPage::savePictureClick);
    connect(openFolder_, &QPushButton::clicked, this, &JournalPage::openFolderClick);
    // An invalid current index (no current row) reaches rowSelected as -1.
    connect(energyGrid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { rowSelected(current.isValid() ? current.row() : -1); });
}

JournalPage::~JournalPage() = default;

QWidget* JournalPage::chartWidget() const { return chart_ ? chart_->widget() : nullptr; }

// The column widths come from the table's columnWidths. The grid is read-only and selects whole
// single rows, and its vertical header shows the record numbers supplied by the model.
QTableView* JournalPage::makeGrid(JournalTableModel* model, const JournalTable& table, const char* name,
                                  const QString& accessibleName)
{
    auto* grid = new QTableView(this);
    grid->setObjectName(QString::fromUtf8(name));
    auto* header = new TwoLevelHeader(grid);
    grid->setHorizontalHeader(header);
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->setVisible(true);  // record numbers
    grid->verticalHeader()->setDefaultSectionSize(22);
    grid->setAccessibleName(accessibleName);
    int width = kGridExtraWidth;
    for (int c = 0; c < table.columnWidths.size(); ++c) {
        grid->setColumnWidth(c, table.columnWidths[c]);
        width += table.columnWidths[c];
    }
    grid->setGeometry(8, kGridTop, width, kGridStartHeight);
    grid->hide();
    return grid;
}

void JournalPage::setMeter(const QString& factoryNumber, std::optional<std::uint8_t> maxFrameLength)
{
    factoryNumber_ = factoryNumber;
    maxFrameLength_ = maxFrameLength;
}

int JournalPage::chosenJournal() const { return journalBox_->currentText().toInt(); }

// Runs when the page is entered. A table is cleared when its journal is nonzero and its factory
// number differs from the meter set by setMeter. A grid is hidden when its table's journal is 0,
// so a table with no read behind it is never shown.
void JournalPage::RzBitBtn109Click()
{
    if (OperationGate::refused())
        return;
    // Rows read from another meter are not this meter's journal.
    for (JournalTable* table : {&power_, &energy_}) {
        if (table->journal != 0 && table->factoryNumber != factoryNumber_)
            table->clear();
    }
    powerModel_->reload();
    energyModel_->reload();
    if (power_.journal == 0)
        powerGrid_->hide();
    if (energy_.journal == 0) {
        energyGrid_->hide();
        hideChart();
    }
    save_->setEnabled(false);
    path_->hide();
    {
        // The index is set with signals blocked and the handler is then called directly. Without
        // the blocker the header would be read twice when the index changes; without the direct
        // call it would not be read at all when the index is already 0, because no signal fires
        // then.
        const QSignalBlocker block(journalBox_);
        journalBox_->setCurrentIndex(0);
    }
    ComboBox2Change();
}

void JournalPage::ComboBox2Change()
{
    if (OperationGate::refused())
        return;
    // "Прочитать" stays disabled while the header exchange runs and is enabled again at the end,
    // whether or not the header arrived.
    read_->setEnabled(false);
    save_->setEnabled(false);
    // The grid of another journal is not what the choice names.
    const int journal = chosenJournal();
    if (powerGrid_->isVisible() && power_.journal != journal)
        powerGrid_->hide();
    if (energyGrid_->isVisible() && energy_.journal != journal) {
        energyGrid_->hide();
        hideChart();
    }
    savePicture_->setEnabled(false);
    setNote({});
    total_->clear();
    depth_->clear();
    // Repaints at once so the cleared fields and hidden grids are visible before ReadJournalHeader
    // blocks for the exchange.
    repaint();

    header_ = ReadJournalHeader(link_, journal);
    showHeader();
    read_->setEnabled(true);
}

// A missing header clears both fields and sets the NoHeader note. The accessible descriptions then
// repeat whatever the fields show, including empty text.
void JournalPage::showHeader()
{
    if (header_) {
        total_->setText(QString::number(header_->total));
        depth_->setText(QString::number(header_->depth));
    } else {
        total_->clear();
        depth_->clear();
        setNote(JournalPageText::NoHeader);
    }
    total_->setAccessibleDescription(total_->text());
    depth_->setAccessibleDescription(depth_->text());
}

void JournalPage::setNote(const QString& text, const QString& whole)
{
    // The label names the first gap and as much as its one line holds; its
    // tip and its description give all of it.
    const QString all = whole.isEmpty() ? text : whole;
    // The text is elided on the right to the label's width. The tooltip is set only when the full
    // text differs from what is shown, so a note that fits has no tooltip.
    const QString shown = note_->fontMetrics().elidedText(text, Qt::ElideRight, note_->width());
    note_->setText(shown);
    note_->setToolTip(all == shown ? QString() : all);
    note_->setAccessibleDescription(all);
}

void JournalPage::Button3Click()
{
    if (OperationGate::refused())
        return;
    const int journal = chosenJournal();
    // The header is asked again and the batches planned from this answer:
    // the meter may have written a record since the page showed the header
    // (a power cut for journal 3, midnight for journal 7), and a plan from
    // the old count would number every row wrongly and miss the oldest.
    header_ = ReadJournalHeader(link_, journal);
    // A failed header read has already set its note in showHeader, so the handler just stops.
    showHeader();
    if (!header_)
        return;
    // The record batches need the meter's frame length, which only setMeter supplies; without it
    // nothing is requested.
    if (!maxFrameLength_) {
        setNote(JournalPageText::NoFrameLength);
        return;
    }

    setNote({});
    // Both grids go back to their start height before the read, and showRead grows the chosen one
    // from the new row count.
    powerGrid_->setFixedHeight(kGridStartHeight);
    energyGrid_->setFixedHeight(kGridStartHeight);
    BusyCursorScope busy;
    emit waitingPage(true);

    // Journal 3 fills the power table; journals 7 and 8 share the energy table.
    JournalTable& table = tableOf(journal);
    JournalTableModel* model = journal == kJournalPower ? powerModel_ : energyModel_;
    JournalReadResult result;
    {
        // The progress window lives only for this block, so it closes before the model is reloaded
        // and the result is shown.
        ProgressWindow progress(window(), JournalText::ProgressTitle);
        result = Read0_Book3(link_, journal, *header_, *maxFrameLength_, factoryNumber_, table, progress);
    }
    model->reload();
    if (result.end == JournalReadEnd::Abandoned) {
        // Another meter was found on the line and the window went on to
        // open it: nothing of this read is shown, and the page it chose stays.
        powerGrid_->hide();
        energyGrid_->hide();
        hideChart();
        save_->setEnabled(false);
        return;
    }
    // Reached only when the read was not abandoned; an abandoned read returns above without ending
    // the waiting page here.
    emit waitingPage(false);
    showRead(result);
}

void JournalPage::showRead(const JournalReadResult& result)
{
    // Picks the grid of the chosen journal and hides the other one, then sets the note according
    // to how the read ended.
    const int journal = chosenJournal();
    const bool power = journal == kJournalPower;
    QTableView* grid = power ? powerGrid_ : energyGrid_;
    (power ? energyGrid_ : powerGrid_)->hide();

    const int rows = result.received;
    switch (result.end) {
    case JournalReadEnd::Abandoned:
    case JournalReadEnd::Complete:
    case JournalReadEnd::Cancelled:
    case JournalReadEnd::MeterSilent:
        // How many of how many, and which records are missing and why.
        setNote(journalReadNote(result, JournalPageText::NoteGaps), tableOf(journal).note);
        break;
    case JournalReadEnd::NothingKept:
        setNote(JournalPageText::Empty);
        break;
    case JournalReadEnd::RecordTooLong:
        // header_ and maxFrameLength_ may be empty here, and the message then shows 0 for the
        // missing length.
        setNote(JournalPageText::recordTooLong(header_ ? header_->recordLength : 0, maxFrameLength_.value_or(0)));
        break;
    case JournalReadEnd::UnknownLayout:
        setNote(JournalPageText::unknownLayout(journal, header_ ? header_->recordLength : 0));
        break;
    }

    // Journals 7 and 8 draw their chart under the grid once records were
    // asked (a read that got none still shows its gaps).
    const bool charted = !power && energy_.journal == journal && energy_.stored > 0 &&
                         (result.end == JournalReadEnd::Complete || result.end == JournalReadEnd::Cancelled ||
                          result.end == JournalReadEnd::MeterSilent);
    // Journal 3 passes twice its row count as items. The grid stops growing earlier when a chart
    // has to fit below it.
    grid->setFixedHeight(gridHeight(power ? 2 * rows : rows, charted ? kGridChartLimit : kGridGrowLimit));
    grid->show();
    if (charted)
        showChart(journalReadNote(result, JournalPageText::NoteGaps));
    else
        hideChart();
    if (rows > 0) {
        // For example, journal 3 with 20 rows moves to row 19, while journal 7 with 20 rows moves
        // to row 0.
        const bool first = power ? rows < kCurrentRowLimit : rows > kCurrentRowLimit;
        const QModelIndex current = grid->model()->index(first ? 0 : rows - 1, 0);
        grid->setCurrentIndex(current);
        grid->scrollTo(current);
    }
    // The export writes what is shown: an empty journal's titles, or the
    // rows that were read.
    const bool exportable = result.end == JournalReadEnd::Complete || result.end == JournalReadEnd::NothingKept ||
                            rows > 0;
    // The path label is emptied but not shown, so it keeps whatever visibility it had from the
    // last export.
    save_->setEnabled(exportable);
    path_->setText(QString());
    path_->setToolTip(QString());
}

void JournalPage::RzButton5Click()
{
    if (OperationGate::refused())
        return;
    BusyCursorScope busy;
    const int journal = chosenJournal();
    const JournalTable& table = tableOf(journal);
    // The chosen journal's table must hold that journal. Journals 7 and 8 share one table, so
    // after a read of 7, choosing 8 ends here.
    if (table.journal != journal)
        return;  // nothing of this journal read (the button is disabled then)

    // The busy cursor is restored before the dialog so that the user picks the file with the
    // normal cursor.
    busy.restore();
    // A journal with records missing is proposed under a name that says so.
    const QString proposed =
        QDir(journalsFolder_).filePath(journalFileName(journal, table.factoryNumber, table.partial()));
    // An empty path, from a cancelled dialog or a null hook, ends the export without writing
    // anything.
    const QString path = chooseSaveFile ? chooseSaveFile(this, proposed) : QString();
    if (path.isEmpty())
        return;
    // The workbook is built under its own busy cursor and then handed to saveWorkbookShown. That
    // call writes it and reports the result in path_.
    xls::Workbook book;
    {
        BusyCursorScope building;
        JournalWorkbook(book, table);
    }
    saveWorkbookShown(this, book, path, OpenFileCheck(path), path_);
}

void JournalPage::showChart(const QString& note)
{
    // Recomputes the chart data from the energy table on every call; periodClicked and rowSelected
    // use this same copy.
    chartData_ = journalChart(energy_);
    // The chart runs from just below the energy grid down to kChartBottom, with both corners
    // inclusive. With a grid of 159 the top is 62 + 159 + 4 = 225, which gives a height of 426 −
    // 225 + 1 = 202 and a width of 740.
    const QRect area(8, kGridTop + energyGrid_->height() + kChartGap, kChartWidth, 0);
    const QRect place(area.topLeft(), QPoint(area.left() + kChartWidth - 1, kChartBottom));
    // The chart is created once and kept. If creation fails, the label with the error text takes
    // the chart's place, and later calls try to create it again.
    if (!chart_) {
        QString error;
        chart_ = createBarChart(this, &error);
        if (!chart_) {
            chartMissing_->setText(JournalPageText::noChart(error));
            chartMissing_->setAccessibleName(chartMissing_->text());
            chartMissing_->setGeometry(place);
            chartMissing_->show();
            return;
        }
        chart_->widget()->setObjectName(QStringLiteral("consumptionChart"));
        // Clicking a bar selects the matching grid row through periodClicked.
        chart_->slotClicked = [this](int period) { periodClicked(period); };
    }
    chartMissing_->hide();
    QWidget* view = chart_->widget();
    view->setGeometry(place);

    BarChartData data;
    data.accessibleName = chartData_.name;
    data.description = journalChartDescription(chartData_);
    data.note = note;
    data.valueAxisTitle = QStringLiteral("кВт·ч");
    data.setNames = chartData_.setNames;
    data.gapName = QStringLiteral("не считано");
    // data.values holds one list per set, with one value per period; a period without a value for
    // that set gets kNotRead, which the chart draws as the gap named "не считано".
    for (int s = 0; s < chartData_.setNames.size(); ++s) {
        QList<double> values;
        for (const JournalChartPeriod& period : chartData_.periods)
            values << period.values.value(s, kNotRead);
        data.values << values;
    }
    for (const JournalChartPeriod& period : chartData_.periods)
        data.slotLabels << period.label;
    chart_->setData(data);
    view->show();
    // Selects the bar that matches the grid's current row, so the chart starts out in step with
    // the grid.
    rowSelected(energyGrid_->currentIndex().isValid() ? energyGrid_->currentIndex().row() : -1);
    savePicture_->setEnabled(true);
}

// Hides the chart and the failure label and disables "Сохранить рисунок". chart_ is kept, so a
// later showChart reuses it.
void JournalPage::hideChart()
{
    if (chart_)
        chart_->widget()->hide();
    chartMissing_->hide();
    savePicture_->setEnabled(false);
}

void JournalPage::rowSelected(int row)
{
    // Skipped while the chart is hidden, so a hidden chart is never asked to select a bar.
    if (chart_ && chart_->widget()->isVisibleTo(this))
        chart_->selectSlot(chartData_.periodOfRow(row));
}

void JournalPage::periodClicked(int period)
{
    // Indices outside the periods are ignored.
    if (period < 0 || period >= chartData_.periods.size())
        return;
    const int row = chartData_.periods[period].row;
    if (row < 0) {
        // A gap has no row: the grid selects none, the chart shows the gap.
        energyGrid_->selectionModel()->clear();
        chart_->selectSlot(period);
        return;
    }
    // Setting the current index fires currentRowChanged, and rowSelected then selects the bar, so
    // the click reaches the chart through the grid.
    const QModelIndex index = energyGrid_->model()->index(row, 0);
    energyGrid_->setCurrentIndex(index);
    energyGrid_->scrollTo(index);
}

void JournalPage::savePictureClick()
{
    if (OperationGate::refused())
        return;
    const int journal = chosenJournal();
    // The chart must be shown and the energy table must hold the chosen journal; otherwise the
    // picture would not match the choice.
    if (!chart_ || !chart_->widget()->isVisibleTo(this) || energy_.journal != journal)
        return;  // no chart shown (the button is disabled then)
    const QString proposed = QDir(journalsFolder_).filePath(
        journalPictureFileName(journal, energy_.factoryNumber, energy_.partial()));
    const QString path = choosePictureFile ? choosePictureFile(this, proposed) : QString();
    if (path.isEmpty())
        return;
    BusyCursorScope writing;
    // The picture is made whole in memory and then written atomically.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // grab() renders the chart widget into a pixmap, which is encoded as PNG into the in-memory
    // buffer.
    const bool drawn = chart_->widget()->grab().save(&buffer, "PNG");
    QString error;
    // Two failures are reported differently: a failed drawing gets its own text, and a failed
    // write passes on the error from writeFileAtomically.
    if (!drawn || !writeFileAtomically(path, bytes, FileAccess::Default, &error)) {
        writing.restore();
        showExportError(this, drawn ? error : QStringLiteral("Не удалось нарисовать рисунок"));
        return;
    }
    showExportedPath(path_, path);
}

void JournalPage::openFolderClick()
{
    if (OperationGate::refused())
        return;
    // The folder is created first, so opening it works even before any export has made it.
    QDir().mkpath(journalsFolder_);
    if (openUrl)
        openUrl(QUrl::fromLocalFile(journalsFolder_));
}

}  // namespace solvex
