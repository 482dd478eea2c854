// The line-wide writes of the page "Опрос линии": the check column
// "Выбрать" and "Выбрать все" choose the meters; "Синхронизировать часы"
// and "Записать расписание из файла..." write them (group/line_commission.h)
// after the confirmation "Запись в счетчики линии", through the shared
// progress window; each row's "Состояние" (and "Расхождение с ПК" after a
// clock write) shows the result, the register takes what was read back, and
// "Сохранить отчет" writes the last run's report workbook.
#pragma once

#include "group/line_commission.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QWidget;

namespace solvex {

class LineWriteDialog;
class MeterLink;
class MeterRegister;
class SurveyPage;

namespace LineWriteText {
inline const QString SelectAll = QStringLiteral("Выбрать все");
inline const QString SyncClock = QStringLiteral("Синхронизировать часы");
inline const QString WriteSchedule = QStringLiteral("Записать расписание из файла...");
inline const QString SaveReport = QStringLiteral("Сохранить отчет");
inline const QString NothingSelected = QStringLiteral("Отметьте счетчики в столбце «Выбрать»");
inline const QString WhatClock = QStringLiteral("дата и время компьютера");
}  // namespace LineWriteText

class LineWriteActions : public QObject {
    Q_OBJECT
public:
    // Adds the buttons to the page's action row.
    LineWriteActions(SurveyPage& page, MeterLink& link, MeterRegister& meterRegister, const QString& scheduleFolder,
                     const QString& exportFolder);

    void selectAllClicked();      // "Выбрать все"
    void syncClockClicked();      // "Синхронизировать часы"
    void writeScheduleClicked();  // "Записать расписание из файла..."
    void saveReportClicked();     // "Сохранить отчет"

    const std::optional<LineRunResult>& lastRun() const { return last_; }

    // ---- hooks (tests replace them) ----
    // The schedule file to write: a path, empty when cancelled.
    std::function<QString(QWidget* parent)> chooseScheduleFile;
    // Shows the confirmation; true for "Выполнить".
    std::function<bool(LineWriteDialog& dialog)> confirm;
    // The save dialog of the report: the chosen path, empty when cancelled.
    std::function<QString(QWidget* parent, const QString& proposedPath)> chooseSaveFile;

    QPushButton* selectAllButton() const { return selectAll_; }
    QPushButton* syncClockButton() const { return clock_; }
    QPushButton* writeScheduleButton() const { return schedule_; }
    QPushButton* saveReportButton() const { return report_; }
    QLabel* reportPathLabel() const { return path_; }
    // What the last run came to: "…: записано и проверено 2 из 3 счетчиков".
    QLabel* resultLabel() const { return result_; }

private:
    QList<LineMeter> selectedMeters() const;
    // Confirms and runs; false when the operator stopped at the dialog.
    bool run(const QList<LineMeter>& meters, const QString& what,
             const std::function<LineRunResult(const QString& passwordForAll, OperationProgress&)>& body);
    void updateButtons();

    SurveyPage& page_;
    MeterLink& link_;
    MeterRegister& register_;
    QString scheduleFolder_;
    QString exportFolder_;
    std::optional<LineRunResult> last_;
    QPushButton* selectAll_ = nullptr;
    QPushButton* clock_ = nullptr;
    QPushButton* schedule_ = nullptr;
    QPushButton* report_ = nullptr;
    QLabel* path_ = nullptr;
    QLabel* result_ = nullptr;
};

}  // namespace solvex
