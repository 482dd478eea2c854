// The journal page ("Журн"): choose journal 3, 7 or 8, read its header and
// its records, see them in a grid numbered with their sequence numbers, and
// export the table to an .xls workbook.
//
// Top to bottom: the panel " Журнал №" (the journal list and "Прочитать"),
// " Всего записей:" and " Глубина:" (read-only), a note on how the last read
// ended, the two grids (journal 3; journals 7 and 8), under the grid of
// journals 7 and 8 the bar chart of the energy of each period (a bar per
// record kept, the records not read as hatched gaps; a bar and its row are
// selected together), and the bottom bar "Сохранить в Excel", "Сохранить
// рисунок" (the chart as PNG), "Открыть папку" and the label of the last
// export.
#pragma once

#include "journals/journal_chart.h"
#include "journals/journal_read.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QUrl;

namespace solvex {

class BarChart;
class JournalTableModel;
class MeterLink;
class TwoLevelHeader;

namespace JournalPageText {
inline const QString Read = QStringLiteral("Прочитать");
inline const QString SaveToExcel = QStringLiteral("Сохранить в Excel");
inline const QString SavePicture = QStringLiteral("Сохранить рисунок");
// The chart could not be shown (the chart module is missing or broken).
inline QString noChart(const QString& cause) { return QStringLiteral("Рисунок не показан: ") + cause; }
inline const QString OpenFolder = QStringLiteral("Открыть папку");
inline const QString Empty = QStringLiteral("Журнал пуст: записей нет");
// The heads of the notes of reads that left records out (journal_read.h).
inline QString cancelled(int received, int stored) { return JournalText::cancelled(received, stored); }
inline QString silent(int received, int stored, const QString& cause)
{
    return JournalText::silent(received, stored, cause);
}
inline QString incomplete(int received, int stored) { return JournalText::incomplete(received, stored); }
// Gaps named on the page's one line; the export names them all.
inline constexpr int NoteGaps = 1;
QString recordTooLong(int recordLength, int maxFrameLength);
QString unknownLayout(int journal, int recordLength);
inline const QString NoFrameLength =
    QStringLiteral("Длина кадра счетчика не прочитана: прочитайте параметры счетчика");
inline const QString NoHeader = QStringLiteral("Заголовок журнала не прочитан");
}  // namespace JournalPageText

class JournalPage : public QWidget {
    Q_OBJECT
public:
    // `journalsFolder`: the folder "Журналы" where exports are proposed.
    JournalPage(MeterLink& link, const QString& journalsFolder, QWidget* parent = nullptr);
    ~JournalPage() override;

    // The connected meter, from the last parameters read.
    void setMeter(const QString& factoryNumber, std::optional<std::uint8_t> maxFrameLength);

    // ---- handlers ----
    // Entering the page: journal "3" and its header; export disabled, the
    // export label hidden. Rows of another meter are put away.
    void RzBitBtn109Click();
    // The journal choice changed: read the chosen journal's header.
    void ComboBox2Change();
    // "Прочитать": read the records of the chosen journal.
    void Button3Click();
    // "Сохранить в Excel".
    void RzButton5Click();
    // "Сохранить рисунок": the chart as a PNG picture.
    void savePictureClick();
    // "Открыть папку".
    void openFolderClick();

    // ---- hooks (tests replace them) ----
    // The save dialog: returns the chosen path, empty when cancelled.
    std::function<QString(QWidget* parent, const QString& proposedPath)> chooseSaveFile;
    // The same for the picture.
    std::function<QString(QWidget* parent, const QString& proposedPath)> choosePictureFile;
    // Opens a folder in the desktop's file browser.
    std::function<bool(const QUrl&)> openUrl;

    // ---- state ----
    int chosenJournal() const;
    const std::optional<JournalHeader>& header() const { return header_; }
    const JournalTable& powerTable() const { return power_; }
    const JournalTable& energyTable() const { return energy_; }
    // What the chart of journals 7 and 8 shows (its last data).
    const JournalChart& chartData() const { return chartData_; }

    // ---- controls ----
    QComboBox* journalBox() const { return journalBox_; }
    QPushButton* readButton() const { return read_; }
    QLineEdit* totalField() const { return total_; }
    QLineEdit* depthField() const { return depth_; }
    QLabel* noteLabel() const { return note_; }
    QTableView* powerGrid() const { return powerGrid_; }
    QTableView* energyGrid() const { return energyGrid_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* savePictureButton() const { return savePicture_; }
    // The chart's widget; null until a chart was first shown.
    QWidget* chartWidget() const;
    QLabel* chartMissingLabel() const { return chartMissing_; }
    QPushButton* openFolderButton() const { return openFolder_; }
    QLabel* pathLabel() const { return path_; }

signals:
    // A read starts (true: the waiting page) and ends (false: this page again).
    void waitingPage(bool waiting);

private:
    QTableView* makeGrid(JournalTableModel* model, const JournalTable& table, const char* name,
                         const QString& accessibleName);
    void showHeader();
    // `whole`: the full text when `text` names only part of it.
    void setNote(const QString& text, const QString& whole = {});
    void showRead(const JournalReadResult& result);
    JournalTable& tableOf(int journal) { return journal == kJournalPower ? power_ : energy_; }
    // The chart of the energy table (loading the chart module the first
    // time), or hides it.
    void showChart(const QString& note);
    void hideChart();
    // The grid's current row changed: the chart selects its bar.
    void rowSelected(int row);
    // A bar was clicked: the grid selects its row.
    void periodClicked(int period);

    MeterLink& link_;
    QString journalsFolder_;
    QString factoryNumber_;
    std::optional<std::uint8_t> maxFrameLength_;
    std::optional<JournalHeader> header_;
    JournalTable power_ = JournalTable::PowerJournalTable();
    JournalTable energy_ = JournalTable::EnergyJournalTable();

    QComboBox* journalBox_ = nullptr;
    QPushButton* read_ = nullptr;
    QLineEdit* total_ = nullptr;
    QLineEdit* depth_ = nullptr;
    QLabel* note_ = nullptr;
    JournalTableModel* powerModel_ = nullptr;
    JournalTableModel* energyModel_ = nullptr;
    QTableView* powerGrid_ = nullptr;
    QTableView* energyGrid_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* savePicture_ = nullptr;
    QPushButton* openFolder_ = nullptr;
    std::unique_ptr<BarChart> chart_;
    JournalChart chartData_;
    QLabel* chartMissing_ = nullptr;
    QLabel* path_ = nullptr;
};

}  // namespace solvex
