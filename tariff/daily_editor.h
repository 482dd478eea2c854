// The daily-schedule editor's operations: reading how many daily schedules
// the meter holds and each of them, the checks of the edit table, the write
// of one schedule, and the listing the editor leaves on closing.
#pragma once

#include "tariff/tariff_model.h"

#include <QList>
#include <QString>

#include <optional>

namespace solvex {

class MeterLink;
class OperationProgress;

// The editor shows at most this many daily schedules.
inline constexpr int kEditorMaxSchedules = 12;
// Rows of the edit table (more when a schedule with more zones is loaded).
inline constexpr int kEditRows = 8;

namespace EditorText {
inline const QString NoValue = QStringLiteral("Не введено значение");
inline const QString Descending = QStringLiteral("Время по убывающей!");
inline const QString ReadTitle = QStringLiteral("Чтение суточных расписаний");
QString readStep(int number, int count);  // "Чтение суточного расписания 3 из 12"
}  // namespace EditorText

// One row of a schedule panel: start and end "hh:mm", tariff in decimal.
struct PanelRow {
    QString start;
    QString end;
    QString tariff;
    friend bool operator==(const PanelRow&, const PanelRow&) = default;
};

// Data_Processing: the rows of a panel from a schedule's zones; each zone
// ends where the next begins, the last where the first begins.
QList<PanelRow> Data_Processing(const QList<ZoneRecord>& zones);

// One row of the edit table: texts as chosen from the pick lists ("" when empty).
struct EditRow {
    QString hour;
    QString minute;
    QString tariff;
};

// The edit rows of a panel's rows ("Редакт. -->"): the start split at ":".
QList<EditRow> editRowsFrom(const QList<PanelRow>& rows);

struct EditProblem {
    int row = 0;  // 0-based row to make current
    QString message;
};
// Data_Control: a gap in a column ("Не введено значение" at the first
// missing row), a filled hour whose minute or tariff is empty (the same
// message at that row), then times that do not ascend ("Время по
// убывающей!" at the later row). Empty when the table passes.
std::optional<EditProblem> Data_Control(const QList<EditRow>& rows);

// WriteDailySchedule's payload: the number, then one record per row whose
// hour is filled.
QByteArray editPayload(int number, const QList<EditRow>& rows);

// The count of daily schedules (0x06/0x0A with 00), at most 12; empty when
// no good reply came.
std::optional<int> ReadDailyScheduleCount(MeterLink& link);
// One daily schedule's zones; empty when no good reply came.
std::optional<QList<ZoneRecord>> ReadDailyZones(MeterLink& link, int number);
// The zones that `editPayload` sends.
QList<ZoneRecord> editZones(const QList<EditRow>& rows);

// How the editor's write came out.
struct EditorWrite {
    enum class Result {
        Confirmed,    // status 0, echo 05 07; or a damaged reply and the meter holds what was sent
        Refused,      // a good refusal, or a damaged reply and the meter holds other zones
        Unconfirmed,  // a damaged reply or none, and the schedule could not be read back
    };
    Result result = Result::Refused;
    // The schedule read back after a damaged reply (empty when not read).
    std::optional<QList<ZoneRecord>> readBack;
    // Why it was not confirmed, as a sentence without a final stop.
    QString failure;
    // Why a write that may have reached the meter is not confirmed
    // ("ответ счетчика искажен (ошибка CRC)", "счетчик не ответил").
    QString cause;
};
// Data_Write. A reply that came back damaged (bad checksum, cut, late), or
// none, is settled by reading the schedule back: the meter may have taken it.
EditorWrite Data_Write(MeterLink& link, int number, const QList<EditRow>& rows);

// What the editor's read found: schedules 1..count, each read or not.
struct EditorReading {
    std::optional<int> count;                          // empty: the count was not read
    QList<std::optional<QList<ZoneRecord>>> schedules;  // index N - 1
    bool cancelled = false;
    bool meterSilent = false;
    // Why the count, or the schedule where the read stopped, was not read.
    QString failure;
};
EditorReading ReadAllDailySchedules(MeterLink& link, OperationProgress& progress);
// What the editor says after its read: empty when every schedule was read.
QString editorReadNote(const EditorReading& reading);

// Write_Memo: the listing and UsedSchedules from the panels of schedules 1
// to the meter's count (`panels` holds one per schedule the meter has; a
// meter with none gives an empty listing); a panel that was not read gives
// its header and the "не считано" line, never an empty block. The heading
// becomes the editor's. Each panel read tells the zones the meter holds.
void Write_Memo(TariffModel& model, const QList<std::optional<QList<PanelRow>>>& panels);

}  // namespace solvex
