// Commissioning a line of meters: the same clock correction, or the same
// schedule file, written to each selected meter in turn, each write proved
// by reading it back.
//
// For each meter: find it by its factory number, read its identity and
// exchange timing, open a password session, write, read back, close the
// session. The clock is written with the parameters page's own operation
// ("Дату / Время" from the workstation clock) and read back for the
// remaining difference. A schedule file is loaded and checked once before
// any meter is touched; each meter's tables are read first (what the write
// needs to know of the tariffs in use), then the tariff page's own write
// sends the months, the daily schedules, the holidays and the LCD list,
// stopping at the first part the meter does not confirm, and every part is
// read back and compared.
//
// A meter that fails is reported with its cause and the run goes on with
// the next; a cancel stops between exchanges and a lost port stops the run.
// No widget is known here: the page shows the results and writes the report.
#pragma once

#include "parameters/clock_ops.h"
#include "tariff/schedule_file.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace solvex {

class MeterLink;
class MeterRegister;
class OperationProgress;

enum class LineWriteKind { Clock, Schedule };

namespace LineText {
inline const QString Title = QStringLiteral("Запись в счетчики линии");
inline const QString KindClock = QStringLiteral("Синхронизация часов с ПК");
inline const QString KindSchedule = QStringLiteral("Запись тарифного расписания из файла");
// "Состояние" of a meter whose every part read back equal.
inline const QString Verified = QStringLiteral("записано и проверено");
inline const QString NotStarted = QStringLiteral("не начато");
inline const QString NoPassword = QStringLiteral("пропущен: нет пароля");
inline const QString Cancelled = QStringLiteral("Запись отменена");
}  // namespace LineText

// A selected meter and the password the register holds for it.
struct LineMeter {
    std::uint32_t factoryNumber = 0;
    QString registerPassword;  // empty: the register has none
};

// The password a meter is opened with: the one typed for all when given,
// else the register's; empty when there is none (the meter is skipped).
QString linePasswordFor(const LineMeter& meter, const QString& passwordForAll);

// A schedule file loaded and checked for a line run.
struct LineScheduleFile {
    QString path;
    QString fileName;
    QString checksum;  // SHA-256 of the file's bytes, hex
    ScheduleFileContent content;
};

// Loads `path` with the tariff page's loader and its refusals, then checks
// that the file can be written whole: every month cell a daily schedule
// number, a block for every number the months and holidays name, every
// block's lines zones, every holiday row whole and in its month. Empty with
// `error` set otherwise; nothing is sent either way.
std::optional<LineScheduleFile> loadLineScheduleFile(const QString& path, QString* error);

struct LineMeterResult {
    enum class Outcome {
        NotStarted,  // cancelled or the port lost before this meter
        Skipped,     // no password: nothing sent
        Verified,    // every part written and read back equal
        Failed,      // stopped at a fault (see cause); `written` tells what reached it
        Cancelled,   // the cancel came while this meter was being written
    };
    std::uint32_t factoryNumber = 0;
    std::optional<std::uint32_t> address;  // as the meter answered its factory number
    Outcome outcome = Outcome::NotStarted;
    QString cause;
    // Parts the meter confirmed, and parts read back equal to what was sent
    // ("часы", "месяцы Январь–Декабрь", "суточные расписания № 1, 2",
    // "праздничные дни", "список ЖКИ").
    QStringList written;
    QStringList verified;
    // Clock: the meter's time of day minus the workstation's, read back
    // after the write, in ms; and its text (" + 00:00:01", " 0").
    std::optional<qint64> differenceMs;
    QString differenceText;
    // The meter's clock as read back, and the workstation's time then.
    QDateTime meterTime;
    QDateTime pcTime;
    // Read in this run with good replies, for the register.
    QString firmware;

    // The text of "Состояние".
    QString stateText() const;
};

struct LineRunResult {
    LineWriteKind kind = LineWriteKind::Clock;
    QString port;           // "COM 3", set by the caller for the report
    QString fileName;       // the schedule file
    QString fileChecksum;
    QDateTime startedPc;    // workstation time at the start and the end
    QDateTime finishedPc;
    QList<LineMeterResult> meters;
    bool cancelled = false;
    // The run stopped for good (the port lost, the workstation date not
    // writable): the cause.
    QString stopCause;

    // Every meter was tried (whatever its result).
    bool finished() const { return !cancelled && stopCause.isEmpty(); }
    int verifiedCount() const;
};

// Clock: writes the workstation's date and time (read from `clock`) to each
// meter and reads the clock back.
LineRunResult RunLineClock(MeterLink& link, const QList<LineMeter>& meters, const QString& passwordForAll,
                           const PcClock& clock, OperationProgress& progress);

// Schedule: writes `file` to each meter and reads every part back.
LineRunResult RunLineSchedule(MeterLink& link, const QList<LineMeter>& meters, const QString& passwordForAll,
                              const LineScheduleFile& file, const PcClock& clock, OperationProgress& progress);

// Refreshes the register rows of the meters whose write was verified with
// values read in this run (network address, firmware); a meter without a
// row, or not verified, changes nothing. The number of rows stored; the
// first error in `error`.
int refreshRegisterAfterRun(MeterRegister& reg, const LineRunResult& run, QString* error = nullptr);

// ---- the report workbook ---------------------------------------------------------

namespace xls {
class Workbook;
}
// The run as a workbook: its kind, the file and its checksum, the PC times,
// a mark when the run did not finish, then one row per meter: factory
// number, address, result, parts written, parts verified, the difference
// after the clock write, the cause.
void LineRunWorkbook(xls::Workbook& book, const LineRunResult& run);
// "Запись в счетчики линии 17.05.2024 12-00.xls", "… (не завершена).xls".
QString lineRunFileName(const LineRunResult& run);

}  // namespace solvex
