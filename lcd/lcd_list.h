// The list of values the meter's LCD cycles through, and its wire form.
//
// `LcdParameter` is the tool's table of the 18 parameters a meter can show
// ("Visible", "Param", "Time"); row k (1..18) is parameter number k on the
// wire. `FillTable_Led` rebuilds it for the model's display variant after
// every parameters read, a read of the meter's list (`ReadLcdList`) fills it,
// the operator switches rows on and off, and `WriteLcdList` sends it back.
//
// `LcdList` is the wire form: (parameter number, seconds) pairs. In a reply
// parameter 0 is an empty slot and 0xFF ends the list; a write sends all 18
// slots in parameter order, (k, seconds) for a row that is on and (0, 0) for
// one that is off.
//
// Nothing here knows a widget; the LCD page (lcd/ui) shows the table.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <set>

namespace solvex {

class MeterLink;

inline constexpr int kLcdRows = 18;
// Display seconds of a parameter switched on.
inline constexpr int kLcdOnSeconds = 5;
// Rows 13 and 14: the two formats of the same clock display; at most one of
// them is on.
inline constexpr int kLcdClockLong = 13;   // чч:мм:сс
inline constexpr int kLcdClockShort = 14;  // чч:мм
// Rows 2..5 carry the energy of tariffs 1..4 (tariff = row - 1).
inline constexpr int kLcdFirstTariffRow = 2;
inline constexpr int kLcdLastTariffRow = 5;
// Parameter byte that ends the list in a read reply.
inline constexpr std::uint8_t kLcdListEnd = 0xFF;

// Display times offered by the time column, in seconds.
inline constexpr std::array<int, 9> kLcdTimes{0, 2, 5, 8, 10, 15, 20, 25, 30};

namespace LcdText {
// Grid hint after any toggle.
inline const QString ClockHint = QStringLiteral(
    "Вывод времени на ЖКИ можно задать\n\r   только в одном формате:\n\r   чч:мм  или  чч:мм:сс");
// A row that is on without a display time.
inline const QString TimeMissingHead = QStringLiteral("Время вывода на ЖКИ параметра\n\r\n\r  ");
inline const QString TimeMissingTail = QStringLiteral("\n\r\n\rне заполнено!");
// The energy of a tariff in use switched off.
inline const QString TariffHead = QStringLiteral("     Тариф № ");
inline const QString TariffTail = QStringLiteral(
    " входит \n\r    в тарифное расписание.\n\rВывод на ЖКИ запрещать нельзя!");
}  // namespace LcdText

// One row of the table.
struct LcdEntry {
    bool visible = false;  // "Visible": shown on the LCD
    QString param;         // "Param": the parameter's name (35 characters at most)
    int time = kLcdOnSeconds;  // "Time": display seconds
};

// The 18 names for a display variant: "1" (single-phase: power, voltage,
// current, frequency) or "2" (three-phase: total and per-phase power). Any
// other variant (no model row, or "0") gets the names both variants share
// and "Параметр № k" for rows 7..12, whose meaning differs between them.
QList<QString> lcdParameterNames(const QString& lcdType);

// One pair of the wire list.
struct LcdListPair {
    int parameter = 0;
    int seconds = 0;
    friend bool operator==(const LcdListPair&, const LcdListPair&) = default;
};

// A read reply walked: the pairs that name a row, in reply order, and the
// parameter numbers above 18 that no row stands for.
struct LcdListReading {
    QList<LcdListPair> shown;
    QList<int> unknown;
};

// Walks a read reply two bytes at a time from its start: 0xFF ends the
// walk, parameter 0 skips the pair, 1..18 is kept, anything else goes to
// `unknown`. A lone byte at the end (no seconds byte) is not a pair.
LcdListReading decodeLcdList(const QByteArray& payload);

// Why a write may not go out.
struct LcdCheck {
    enum class Result {
        Ok,
        TimeMissing,  // row `row` is on with time 0
        TariffInUse,  // row `row` (energy of tariff `tariff`) is off, the tariff is in use
    };
    Result result = Result::Ok;
    int row = 0;     // 1..18
    int tariff = 0;  // 1..4 for TariffInUse
    // The message box text.
    QString message;
};

class LcdParameter {
public:
    static constexpr int kParamSize = 35;

    int rowCount() const { return int(rows_.size()); }
    // Row `k`, 1..18 (the wire number). Row 0 / out of range: an empty entry.
    const LcdEntry& row(int k) const;
    // True when the rows hold the meter's list from a good reply (or the
    // operator's changes to it); false after `FillTable_Led`, `clear` and a
    // read that got no good reply.
    bool isRead() const { return read_; }
    // Parameter numbers above 18 named by the last read.
    const QList<int>& unknownParameters() const { return unknown_; }

    // Removes every row (a session was closed).
    void clear();
    // Rebuilds the 18 rows for the display variant: every row off, time 5.
    void FillTable_Led(const QString& lcdType);

    // The start of a read: every row off with time 0, not read.
    void startRead();
    // The read's good reply: the rows it names on with their times.
    void showReading(const LcdListReading& reading);

    // The operator toggles row `k`: on gets time 5, off gets 0; toggling 13
    // or 14 switches the other off (time 0) when it is on. Returns the rows
    // that changed (empty when the table has no such row).
    QList<int> toggle(int k);
    // The operator picks a display time for row `k`.
    bool setTime(int k, int seconds);

    // Checks the rows in order before a write. Every off row up to the
    // first fault (all of them when there is none) gets time 0.
    LcdCheck checkForWrite(const std::set<int>& tariffsInUse);
    // The write payload: 0x00, then slot k = (k, time) or (0, 0) for 18 rows.
    QByteArray writePayload() const;

private:
    QList<LcdEntry> rows_;
    QList<int> unknown_;
    bool read_ = false;
};

// ---- exchanges ----------------------------------------------------------------

// How an LCD exchange ended.
enum class LcdExchange {
    Done,       // good reply, status 0
    NoAnswer,   // silence through every attempt
    Damaged,    // checksum error: the reply came whole but garbled
    Cut,        // the reply stopped part way
    Late,       // the reply's header came late on every attempt
    BadReply,   // a good reply that does not answer this request
    Refused,    // good reply, status other than 0
    Abandoned,  // never sent: the idle re-open found another meter
    NotSent,    // never sent: the link refused it (the address is unknown)
    PortLost,   // the port's device vanished (adapter pulled out)
};

struct LcdReadResult {
    LcdExchange outcome = LcdExchange::NoAnswer;
    std::uint8_t status = 0;  // for Refused
    LcdListReading list;      // only for Done
};

struct LcdWriteResult {
    LcdExchange outcome = LcdExchange::NoAnswer;
    std::uint8_t status = 0;  // for Refused
    // After a damaged, cut or late reply the list is read back: the meter
    // heard the write and may have taken it. Empty when not read back.
    std::optional<LcdReadResult> readBack;
    // The read-back list is the one that was sent.
    bool confirmedByReadBack = false;
    // The write is known to have reached the meter.
    bool written() const { return outcome == LcdExchange::Done || confirmedByReadBack; }
};

// 0x06/0x32 with 0x00, 0x12 (the first slot and all 18).
LcdReadResult ReadLcdList(MeterLink& link);
// 0x05/0x0E with `payload` (`LcdParameter::writePayload`); the reply is
// read 200 ms after sending. Done only for status 0 with the command echoed.
// A damaged, cut or late reply is settled by reading the list back.
LcdWriteResult WriteLcdList(MeterLink& link, const QByteArray& payload);

// The list of `payload` (as `writePayload` builds it) as a read would show it.
LcdListReading listOfPayload(const QByteArray& payload);
// Texts for the page about an exchange that did not end in Done.
QString lcdReadFailureText(const LcdReadResult& result);
QString lcdWriteResultText(const LcdWriteResult& result);

}  // namespace solvex
