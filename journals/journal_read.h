// Event journals 3 (power off/on), 7 (daily energy) and 8 (monthly energy):
// the header, the batch plan, the record decoders and the read driver.
//
// A journal read asks the header (total written, depth kept, record length
// L), then fetches the P = min(total, depth) kept records oldest first in
// batches of n = (MaxFrameLength - 10) div L records. Rows are numbered with
// the records' running sequence numbers, the oldest kept one being
// F = max(1, total - depth + 1). A row's number comes from the position of
// its record, so a batch that came short or not at all never shifts the
// numbers of the rows after it.
//
// Nothing here touches a widget; the journal page (journals/ui) shows what
// these return.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace solvex {

class MeterLink;
class OperationProgress;

// Journal numbers on the wire.
inline constexpr int kJournalPower = 3;
inline constexpr int kJournalDaily = 7;
inline constexpr int kJournalMonthly = 8;

// Frame overhead around a batch's records: address (4), length, control,
// command, parameter and the two checksum bytes.
inline constexpr int kJournalFrameOverhead = 10;
// The pause between a batch request and its reply.
inline constexpr int kJournalBatchPauseMs = 100;
// Record layouts: journal 3 has two 5-byte moments; journals 7 and 8 have
// 4 bytes of hour and date and then k BcdEnergy values (k = 1..6).
inline constexpr int kPowerRecordLength = 10;
inline constexpr int kEnergyRecordHead = 4;
inline constexpr int kMaxJournalEnergies = 6;

namespace JournalText {
// The progress text before a batch, counting the rows received so far:
// "Чтение журнала: 48 из 100 записей".
QString progress(int received, int total);
inline const QString ProgressTitle = QStringLiteral("Чтение журнала");
// How a read that left records out began its note.
QString cancelled(int received, int stored);   // "Чтение журнала прервано: прочитано 48 из 100 записей"
// "Счетчик не отвечает: прочитано 48 из 100 записей"; `cause` as MeterLink::stopCauseText gives it.
QString silent(int received, int stored, const QString& cause);
QString incomplete(int received, int stored);  // "Прочитано 92 из 100 записей"
// Cause of the records left out after a cancel.
inline const QString CancelCause = QStringLiteral("чтение прервано");
// Words added to a partial journal's file name.
inline const QString PartialMark = QStringLiteral(" (неполный)");
}  // namespace JournalText

// The reply to a journal read with record count 0.
struct JournalHeader {
    std::uint16_t total = 0;       // records ever written
    std::uint16_t depth = 0;       // records the meter keeps
    std::uint8_t recordLength = 0; // L
    friend bool operator==(const JournalHeader&, const JournalHeader&) = default;
};

// Empty when the payload holds fewer than 5 bytes.
std::optional<JournalHeader> decodeJournalHeader(const QByteArray& payload);

// One batch request: `count` records from start position `start`, which
// counts back from the newest kept record (start s, count c give records
// P - s + 1 .. P - s + c, oldest first).
struct JournalBatch {
    int start = 0;
    int count = 0;
    friend bool operator==(const JournalBatch&, const JournalBatch&) = default;
};

struct JournalPlan {
    int stored = 0;       // P
    int firstNumber = 1;  // F
    int batchSize = 0;    // n; 0 when one record does not fit a frame
    QList<JournalBatch> batches;

    // Sequence number of the first record a batch returns.
    int firstNumberOf(const JournalBatch& batch) const { return firstNumber + stored - batch.start; }
};

// Full batches of n from start P down, then one short batch of P mod n
// records (none when n divides P). No batches when P is 0 or n below 1.
JournalPlan planJournalRead(const JournalHeader& header, int maxFrameLength);

// Payload of a journal request: journal, start (16-bit, low byte first), count.
QByteArray journalRequestPayload(int journal, int start, int count);

// Energy values in a journal-7/8 record of length L: k for L = 4 + 4k with
// k from 1 to 6, otherwise 0 (a layout this tool cannot decode).
int energyValueCount(int recordLength);
// The tool knows how to decode records of this length for this journal.
bool recordLayoutKnown(int journal, int recordLength);

// ---- tables -------------------------------------------------------------------

// The rows of one journal read, each a list of text fields "0".."n" (at most
// 20 characters each), the journal and meter they were read from, and
// whether they are all the meter keeps: a table that lacks records carries
// the note that says how many of how many, which numbers and why, and its
// export says the same.
struct JournalTable {
    QStringList titles;           // "upper|lower" for two-level titles, one per field
    QList<int> columnWidths;      // pixels
    int journal = 0;              // 3, 7 or 8 of the last read; 0 before any
    QString factoryNumber;        // the meter the rows were read from
    QList<QStringList> rows;
    int stored = 0;               // records the meter kept (P) when the rows were read
    int firstNumber = 1;          // sequence number of the oldest record kept (F) then
    QString note;                 // how the read ended when records are missing; empty otherwise

    int fieldCount() const { return int(titles.size()); }
    // Fewer rows than the meter keeps.
    bool partial() const { return rows.size() < stored; }

    // Journal 3: "№ записи", "Отключение|Дата", ... (5 fields).
    static JournalTable PowerJournalTable();
    // Journals 7 and 8: "", "Запись|Дата", "Запись|Время", tariffs 0..5 (9 fields).
    static JournalTable EnergyJournalTable();

    // Rows and their origin forgotten; titles and widths kept.
    void clear();
};

// ---- record texts ---------------------------------------------------------------

// "05.03.2012" from BCD day, month, year; every nibble one decimal digit.
QString journalDateText(std::uint8_t day, std::uint8_t month, std::uint8_t year);
// Journal 3 time: "13.45" from BCD hours and minutes.
QString powerTimeText(std::uint8_t hours, std::uint8_t minutes);
// Journals 7/8: "08 час." from the BCD hour.
QString energyHourText(std::uint8_t hour);

// Rows of one batch reply: whole records only, at most `count` of them,
// numbered from `firstNumber`. A journal-3 record gives fields "0".."4", a
// journal-7/8 record fields "0".."8" (tariffs the record has no value for,
// and values whose digits are not decimal, stay empty).
QList<QStringList> decodePowerRecords(const QByteArray& payload, int count, int firstNumber);
QList<QStringList> decodeEnergyRecords(const QByteArray& payload, int count, int recordLength, int firstNumber);

// ---- exchanges ------------------------------------------------------------------

// ReadJournalHeader: start 0, count 0, no pause. Empty unless the meter
// answered with status 0, a good checksum and at least 5 payload bytes.
std::optional<JournalHeader> ReadJournalHeader(MeterLink& link, int journal);

// ReadJournalBatch: one batch request, the 100 ms pause, the reply. The
// payload, or empty when no trustworthy reply came (silence, a checksum
// error, a refusal status).
std::optional<QByteArray> ReadJournalBatch(MeterLink& link, int journal, const JournalBatch& batch);

// One batch of journal 3 or of journal 7/8: the exchange, then the decoded
// rows appended to `table`. Returns the number of rows appended.
int Read_Book3(MeterLink& link, const JournalPlan& plan, const JournalBatch& batch, JournalTable& table);
int Read_Book8(MeterLink& link, int journal, const JournalPlan& plan, const JournalBatch& batch, int recordLength,
               JournalTable& table);

// How a journal read ended.
enum class JournalReadEnd {
    Complete,       // every batch was asked (some may have come back short)
    NothingKept,    // total 0: nothing to ask
    RecordTooLong,  // n < 1: a record does not fit the meter's frame; nothing asked
    UnknownLayout,  // a record length this tool cannot decode; nothing asked
    Cancelled,      // the operator stopped it between batches
    MeterSilent,    // the meter stopped answering; the read ended there
    Abandoned,      // the idle re-open found another meter: the rows were dropped
};

// A run of records that did not arrive, by sequence number, and why.
struct JournalGap {
    int first = 0;
    int last = 0;
    QString cause;  // "ошибка CRC в ответе счетчика", "чтение прервано", ...
    friend bool operator==(const JournalGap&, const JournalGap&) = default;
};

struct JournalReadResult {
    JournalReadEnd end = JournalReadEnd::Complete;
    JournalPlan plan;
    int received = 0;  // rows in the table
    QString stopCause; // with MeterSilent: the silence, the lost port or the unknown address
    // Records of the plan that are not in the table, oldest first; runs next
    // to each other with the same cause are one gap.
    QList<JournalGap> gaps;
};

// "записи 49–72 не считаны: ошибка CRC в ответе счетчика" ("запись 49 не
// считана: ..." for one record).
QString journalGapText(const JournalGap& gap);
// The note of a read that left records out: how many of how many, then
// each gap with its cause; at most `maxGaps` gaps are named (all when -1),
// the rest counted. Empty when nothing is missing, and for the ends that
// asked nothing (the page says those itself).
QString journalReadNote(const JournalReadResult& result, int maxGaps = -1);

// The read driver: plans the batches, empties `table`, sends them in order
// through Read_Book3 or Read_Book8, and reports progress before each batch.
// Stops between batches on a cancel and after a batch that the meter did
// not answer at all. A batch that brought fewer records than asked leaves a
// gap with the link's cause. `table` gets the journal number,
// `factoryNumber`, the stored count and, when records are missing, the note.
JournalReadResult Read0_Book3(MeterLink& link, int journal, const JournalHeader& header, int maxFrameLength,
                              const QString& factoryNumber, JournalTable& table, OperationProgress& progress);

}  // namespace solvex
