// The page "Опрос линии": the meters of the line on the open port, one row
// each, and a read of them all.
//
// Top to bottom:
//   - the list editor: the field "Заводской №", "Добавить", "Добавить из базы"
//     (every meter of the meter register) and "Удалить" (the selected rows);
//     every change is kept at once in the port's list file
//     (survey/survey_list_file.h);
//   - the grid of the meters (survey/ui/survey_table_model.h over the plain
//     row model survey/survey_table.h);
//   - the line under the grid: the port, the time of the last survey and,
//     for a cancelled or partial one, what it left out;
//   - the action row: "Опросить" (the read-only survey, through the shared
//     progress window), "Сохранить в Excel" and the path of the last export.
//     Further line-wide actions (on the selected rows or on every listed
//     meter) add their buttons to this row with `addAction`, before the
//     stretch that keeps the export path at the right.
#pragma once

#include "survey/line_survey.h"
#include "survey/survey_table.h"

#include <QWidget>

#include <cstdint>
#include <functional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace solvex {

class MeterLink;
class MeterRegister;
class ModelTable;
class SurveyTableModel;

namespace SurveyPageText {
inline const QString Add = QStringLiteral("Добавить");
inline const QString AddFromRegister = QStringLiteral("Добавить из базы");
inline const QString Remove = QStringLiteral("Удалить");
inline const QString Survey = QStringLiteral("Опросить");
inline const QString SaveToExcel = QStringLiteral("Сохранить в Excel");
inline const QString Grid = QStringLiteral("Счетчики линии");
inline const QString ProgressTitle = QStringLiteral("Опрос линии");
inline const QString NotSurveyedYet = QStringLiteral("Линия еще не опрошена");
inline const QString BadNumber = QStringLiteral("Введите заводской номер от 1 до 4294967295");
inline const QString AlreadyListed = QStringLiteral("Счетчик %1 уже в списке");
inline const QString RegisterEmpty = QStringLiteral("В базе счетчиков нет счетчиков с заводским номером");
inline const QString PortClosed =
    QStringLiteral("Порт %1 не открыт: откройте его кнопкой «Проверка обмена» на странице порта");
inline const QString NothingListed = QStringLiteral("Список счетчиков линии пуст: добавьте заводские номера");
}  // namespace SurveyPageText

class SurveyPage : public QWidget {
    Q_OBJECT
public:
    // `dataCounterDir` holds the per-port lists; `exportFolder` is where the
    // workbook is proposed ("Журналы").
    SurveyPage(MeterLink& link, ModelTable& models, MeterRegister& meterRegister, const QString& dataCounterDir,
               const QString& exportFolder, QWidget* parent = nullptr);

    // The port whose line is shown: its list is loaded (COM `portNumber`).
    void setPort(int portNumber);
    int portNumber() const { return port_; }
    QString portName() const;

    SurveyTable& table() { return table_; }
    SurveyTableModel* model() const { return model_; }
    // The last survey run on this page (empty before the first).
    const LineSurvey& lastSurvey() const { return last_; }
    // The note of a cancelled or partial last survey; empty when it was whole.
    QString partialNote() const;
    // Factory numbers of the selected rows, in the order of the list.
    QList<std::uint32_t> selectedFactoryNumbers() const;
    // Puts a button into the action row, after those already there.
    void addAction(QWidget* button);
    // A notice under the list editor (red: something needs the operator).
    void showNotice(const QString& text);

    // ---- handlers ----
    void addClicked();              // "Добавить"
    void addFromRegisterClicked();  // "Добавить из базы"
    void removeClicked();           // "Удалить"
    void surveyClicked();           // "Опросить"
    void exportClicked();           // "Сохранить в Excel"

    // ---- hooks (tests replace them) ----
    // The PC's clock for the survey's times (tests: the line's virtual time).
    std::function<QDateTime()> pcClock;
    // Called before a survey goes out: the survey asks every meter to close
    // its password session, so a session the window has open ends here.
    std::function<void()> beforeSurvey;
    // The save dialog: the chosen path, empty when cancelled.
    std::function<QString(QWidget* parent, const QString& proposedPath)> chooseSaveFile;

    // ---- controls ----
    QLineEdit* factoryEdit() const { return factory_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* addFromRegisterButton() const { return addFromRegister_; }
    QPushButton* removeButton() const { return remove_; }
    QTableView* tableView() const { return view_; }
    QLabel* summaryLabel() const { return summary_; }
    QLabel* noticeLabel() const { return notice_; }
    QPushButton* surveyButton() const { return survey_; }
    QPushButton* exportButton() const { return export_; }
    QLabel* exportPathLabel() const { return path_; }
    QHBoxLayout* actionRow() const { return actions_; }

signals:
    // The list or the values of the rows changed.
    void tableChanged();

private:
    void listChanged();
    void showSummary();
    void updateButtons();

    MeterLink& link_;
    ModelTable& models_;
    MeterRegister& register_;
    QString dataCounterDir_;
    QString exportFolder_;
    int port_ = 0;
    // The port's list file is not to be written (it could not be read and
    // could not be kept aside).
    bool listLocked_ = false;
    SurveyTable table_;
    LineSurvey last_;
    bool surveyed_ = false;

    SurveyTableModel* model_ = nullptr;
    QLineEdit* factory_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* addFromRegister_ = nullptr;
    QPushButton* remove_ = nullptr;
    QTableView* view_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* notice_ = nullptr;
    QHBoxLayout* actions_ = nullptr;
    QPushButton* survey_ = nullptr;
    QPushButton* export_ = nullptr;
    QLabel* path_ = nullptr;
};

}  // namespace solvex
