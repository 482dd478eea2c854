/*
 * Reads journals 3, 7 and 8 from the meter and turns the replies into text rows. Read0_Book3
 * drives a read: planJournalRead splits the kept records into batches, and each batch goes through
 * Read_Book3 or Read_Book8, which call ReadJournalBatch and the record decoders and append rows to
 * the shared JournalTable. As batches come short, fail or are skipped, addGap collects the missing
 * runs in the JournalReadResult, and journalReadNote turns that result into the table's note. The
 * header must be read first with ReadJournalHeader, since the plan and the decoders depend on its
 * depth and record length.
 */
#include "journals/journal_read.h"

#include "energy/bcd_energy.h"
#include "link/frame.h"
#include "link/meter_link.h"
#include "platform/operation_progress.h"

#include <algorithm>

namespace solvex {

namespace {

// Shorthand for ReplyFrame::byteAt, through which every byte of a header or record here is read.
std::uint8_t at(const QByteArray& bytes, qsizetype index) { return ReplyFrame::byteAt(bytes, index); }

// Gaps a table's note names one by one (a spreadsheet cell holds 32767
// characters); the rest are counted.
constexpr int kNoteGapsInTable = 200;

// A sentence of the link's as a clause after a colon: first letter small.
QString clause(const QString& sentence)
{
    QString out = sentence.trimmed();
    // The text is trimmed first, so a leading space does not take the lowercase; an empty sentence
    // stays empty.
    if (!out.isEmpty())
        out[0] = out[0].toLower();
    return out;
}

// Adds records first..last to the gaps, joining the last gap when it ends
// just before and names the same cause.
void addGap(QList<JournalGap>& gaps, int first, int last, const QString& cause)
{
    // A batch that came whole gives last = first - 1 (first + got with got equal to count), and a
    // silent stop on the final batch starts past lastNumber; neither adds a gap.
    if (last < first)
        return;
    // Example: a gap 49–72 with a CRC cause followed by 73–96 with the same cause becomes one gap
    // 49–96; a different cause, or a start at 74, opens a new gap.
    if (!gaps.isEmpty() && gaps.last().last + 1 == first && gaps.last().cause == cause) {
        gaps.last().last = last;
        return;
    }
    gaps.append({first, last, cause});
}

}  // namespace

QString JournalText::progress(int received, int total)
{
    return QStringLiteral("Чтение журнала: %1 из %2 записей").arg(received).arg(total);
}

QString JournalText::cancelled(int received, int stored)
{
    return QStringLiteral("Чтение журнала прервано: прочитано %1 из %2 записей").arg(received).arg(stored);
}

QString JournalText::silent(int received, int stored, const QString& cause)
{
    return QStringLiteral("%1: прочитано %2 из %3 записей").arg(cause).arg(received).arg(stored);
}

QString JournalText::incomplete(int received, int stored)
{
    return QStringLiteral("Прочитано %1 из %2 записей").arg(received).arg(stored);
}

QString journalGapText(const JournalGap& gap)
{
    if (gap.first == gap.last)
        return QStringLiteral("запись %1 не считана: %2").arg(gap.first).arg(gap.cause);
    return QStringLiteral("записи %1–%2 не считаны: %3").arg(gap.first).arg(gap.last).arg(gap.cause);
}

QString journalReadNote(const JournalReadResult& result, int maxGaps)
{
    const int stored = result.plan.stored;
    QString head;
    switch (result.end) {
    case JournalReadEnd::Complete:
        // Complete can still leave records out when a batch came short, so the note is empty only
        // when every kept record arrived and no gap was recorded.
        if (result.received >= stored && result.gaps.isEmpty())
            return {};
        head = JournalText::incomplete(result.received, stored);
        break;
    case JournalReadEnd::Cancelled:
        head = JournalText::cancelled(result.received, stored);
        break;
    case JournalReadEnd::MeterSilent:
        head = JournalText::silent(result.received, stored, result.stopCause);
        break;
    // These ends asked for no records or dropped them, so no note is written here.
    case JournalReadEnd::NothingKept:
    case JournalReadEnd::RecordTooLong:
    case JournalReadEnd::UnknownLayout:
    case JournalReadEnd::Abandoned:
        return {};
    }
    QStringList parts{head};
    // A maxGaps of -1 names every gap; otherwise at most maxGaps are named. Example: 250 gaps with
    // maxGaps 200 names 200 and counts the other 50 together with the records they cover.
    const int named = maxGaps < 0 ? int(result.gaps.size()) : std::min<int>(maxGaps, result.gaps.size());
    for (int i = 0; i < named; ++i)
        parts << journalGapText(result.gaps[i]);
    if (named < result.gaps.size()) {
        int records = 0;
        for (int i = named; i < result.gaps.size(); ++i)
            records += result.gaps[i].last - result.gaps[i].first + 1;
        parts << QStringLiteral("еще пропусков: %1 (записей: %2)").arg(result.gaps.size() - named).arg(records);
    }
    return parts.join(QStringLiteral("; "));
}

std::optional<JournalHeader> decodeJournalHeader(const QByteArray& payload)
{
    // Total sits in bytes 0–1 and depth in bytes 2–3, low byte first; the record length is byte 4,
    // which the size check guards.
    const auto total = readLe16(payload, 0);
    const auto depth = readLe16(payload, 2);
    if (!total || !depth || payload.size() < 5)
        return std::nullopt;
    return JournalHeader{*total, *depth, at(payload, 4)};
}

JournalPlan planJournalRead(const JournalHeader& header, int maxFrameLength)
{
    JournalPlan plan;
    // Example: total 300 and depth 100 keep 100 records numbered 201–300; total 50 and depth 100
    // keep 50 records numbered from 1, since max clamps the negative start.
    plan.stored = std::min<int>(header.total, header.depth);
    plan.firstNumber = std::max(1, int(header.total) - int(header.depth) + 1);
    // Records per frame after the overhead: a frame of 255 with L = 28 gives (255 - 10) / 28 = 8.
    // A zero record length, or a frame smaller than the overhead, gives 0.
    plan.batchSize = header.recordLength > 0 ? std::max(0, (maxFrameLength - kJournalFrameOverhead) / header.recordLength) : 0;
    if (plan.stored == 0 || plan.batchSize < 1)
        return plan;
    const int n = plan.batchSize;
    // Example: P = 100 and n = 24 give full batches starting at 100, 76, 52 and 28, plus a short
    // batch {4, 4}. With F = 1, firstNumberOf numbers them from 1, 25, 49, 73 and 97, so the
    // batches run oldest first and cover 1–100 without overlap.
    const int full = plan.stored / n;
    const int rest = plan.stored % n;
    for (int k = 1; k <= full; ++k)
        plan.batches.append({plan.stored - (k - 1) * n, n});
    if (rest > 0)
        plan.batches.append({rest, rest});
    return plan;
}

QByteArray journalRequestPayload(int journal, int start, int count)
{
    QByteArray out;
    // One byte of journal, the start as two bytes low first through le16, then one byte of count;
    // the header request uses start 0 and count 0.
    out.append(char(journal));
    out.append(le16(static_cast<std::uint16_t>(start)));
    out.append(char(count));
    return out;
}

int energyValueCount(int recordLength)
{
    // Example: L = 28 gives (28 - 4) / 4 = 6 values. L = 30 leaves a remainder and L = 32 gives 7,
    // over the limit, so both give 0, as does any L below 8.
    const int values = (recordLength - kEnergyRecordHead) / 4;
    if (recordLength < kEnergyRecordHead + 4 || (recordLength - kEnergyRecordHead) % 4 != 0 ||
        values > kMaxJournalEnergies)
        return 0;
    return values;
}

bool recordLayoutKnown(int journal, int recordLength)
{
    // Journal 3 accepts only its fixed length; any other journal number is unknown whatever its
    // length.
    if (journal == kJournalPower)
        return recordLength == kPowerRecordLength;
    if (journal == kJournalDaily || journal == kJournalMonthly)
        return energyValueCount(recordLength) > 0;
    return false;
}

// ---- tables -------------------------------------------------------------------

JournalTable JournalTable::PowerJournalTable()
{
    JournalTable t;
    t.titles = {QStringLiteral("№ записи"), QStringLiteral("Отключение|Дата"), QStringLiteral("Отключение|Время"),
                QStringLiteral("Включение|Дата"), QStringLiteral("Включение|Время")};
    t.columnWidths = {60, 102, 60, 102, 60};
    return t;
}

JournalTable JournalTable::EnergyJournalTable()
{
    JournalTable t;
    // The first field's title is empty; the three head fields and the six tariff columns give the
    // nine fields that decodeEnergyRecords fills.
    t.titles = {QString(), QStringLiteral("Запись|Дата"), QStringLiteral("Запись|Время")};
    t.columnWidths = {70, 75, 50};
    for (int tariff = 0; tariff < kMaxJournalEnergies; ++tariff) {
        t.titles.append(QStringLiteral("Потребленная энергия по тарифам|Тариф %1").arg(tariff));
        t.columnWidths.append(70);
    }
    return t;
}

void JournalTable::clear()
{
    rows.clear();
    // Journal 0 and stored 0 keep partial() false until the next read sets them.
    journal = 0;
    factoryNumber.clear();
    stored = 0;
    firstNumber = 1;
    note.clear();
}

// ---- record texts ---------------------------------------------------------------

QString journalDateText(std::uint8_t day, std::uint8_t month, std::uint8_t year)
{
    // Each byte is shown as its two BCD digits, and the year gets 20 in front, so a year byte 0x12
    // reads as 2012.
    return bcdText(day) + QLatin1Char('.') + bcdText(month) + QStringLiteral(".20") + bcdText(year);
}

QString powerTimeText(std::uint8_t hours, std::uint8_t minutes)
{
    return bcdText(hours) + QLatin1Char('.') + bcdText(minutes);
}

QString energyHourText(std::uint8_t hour) { return bcdText(hour) + QStringLiteral(" час."); }

QList<QStringList> decodePowerRecords(const QByteArray& payload, int count, int firstNumber)
{
    QList<QStringList> rows;
    // Only whole records count: a 25-byte payload with count 3 gives two rows, and a longer
    // payload never gives more than count.
    const int whole = std::min<qsizetype>(count, payload.size() / kPowerRecordLength);
    for (int i = 0; i < whole; ++i) {
        const qsizetype o = qsizetype(i) * kPowerRecordLength;
        // Minutes, hours, day, month, year of the power-off, then of the power-on.
        rows.append({QString::number(firstNumber + i), journalDateText(at(payload, o + 2), at(payload, o + 3), at(payload, o + 4)),
                     powerTimeText(at(payload, o + 1), at(payload, o)),
                     journalDateText(at(payload, o + 7), at(payload, o + 8), at(payload, o + 9)),
                     powerTimeText(at(payload, o + 6), at(payload, o + 5))});
    }
    return rows;
}

QList<QStringList> decodeEnergyRecords(const QByteArray& payload, int count, int recordLength, int firstNumber)
{
    QList<QStringList> rows;
    const int values = energyValueCount(recordLength);
    if (values == 0)
        return rows;
    // Whole records only, capped by count, as for journal 3.
    const int whole = std::min<qsizetype>(count, payload.size() / recordLength);
    for (int i = 0; i < whole; ++i) {
        const qsizetype o = qsizetype(i) * recordLength;
        // Byte 0 of a record is the hour and bytes 1–3 are the date; the values follow from byte
        // 4, four bytes each.
        QStringList row{QString::number(firstNumber + i), journalDateText(at(payload, o + 1), at(payload, o + 2), at(payload, o + 3)),
                        energyHourText(at(payload, o))};
        for (int j = 0; j < kMaxJournalEnergies; ++j)
            row.append(j < values ? bcdEnergyDisplay(payload, o + kEnergyRecordHead + 4 * j).value_or(QString())
                                  : QString());
        rows.append(row);
    }
    return rows;
}

// ---- exchanges ------------------------------------------------------------------

std::optional<JournalHeader> ReadJournalHeader(MeterLink& link, int journal)
{
    // The header is asked for with start 0 and count 0; unlike a batch, it has no pause before
    // ReadCounter.
    link.request(Cmd::ReadJournal, journalRequestPayload(journal, 0, 0));
    link.CRCNew();
    link.ReadCounter();
    if (!link.succeeded())
        return std::nullopt;
    return decodeJournalHeader(link.replyPayload());
}

std::optional<QByteArray> ReadJournalBatch(MeterLink& link, int journal, const JournalBatch& batch)
{
    link.request(Cmd::ReadJournal, journalRequestPayload(journal, batch.start, batch.count));
    link.CRCNew();
    // The pause sits between CRCNew and ReadCounter, and it is the only step a batch adds to the
    // header exchange.
    link.pause(kJournalBatchPauseMs);
    link.ReadCounter();
    // A payload under a bad checksum or a refusal carries no records to trust.
    if (!link.succeeded())
        return std::nullopt;
    return link.replyPayload();
}

int Read_Book3(MeterLink& link, const JournalPlan& plan, const JournalBatch& batch, JournalTable& table)
{
    const auto payload = ReadJournalBatch(link, kJournalPower, batch);
    if (!payload)
        return 0;
    // Rows are numbered from the batch's place in the plan, not from the rows already in the
    // table, so an earlier short batch does not shift these numbers; the count returned may be
    // below batch.count.
    const QList<QStringList> rows = decodePowerRecords(*payload, batch.count, plan.firstNumberOf(batch));
    table.rows.append(rows);
    return int(rows.size());
}

int Read_Book8(MeterLink& link, int journal, const JournalPlan& plan, const JournalBatch& batch, int recordLength,
               JournalTable& table)
{
    const auto payload = ReadJournalBatch(link, journal, batch);
    if (!payload)
        return 0;
    // Same path as Read_Book3, with the energy decoder and the header's record length.
    const QList<QStringList> rows = decodeEnergyRecords(*payload, batch.count, recordLength, plan.firstNumberOf(batch));
    table.rows.append(rows);
    return int(rows.size());
}

JournalReadResult Read0_Book3(MeterLink& link, int journal, const JournalHeader& header, int maxFrameLength,
                              const QString& factoryNumber, JournalTable& table, OperationProgress& progress)
{
    JournalReadResult result;
    result.plan = planJournalRead(header, maxFrameLength);
    // The table is emptied before any check, so an end that asks for nothing still leaves no rows
    // from the previous read.
    table.clear();
    table.journal = journal;
    table.factoryNumber = factoryNumber;

    const JournalPlan& plan = result.plan;
    // The checks run in this order: an empty journal ends as NothingKept even when its record
    // length is unknown, and RecordTooLong arises only for a layout that can be decoded.
    if (plan.stored == 0) {
        result.end = JournalReadEnd::NothingKept;
        return result;
    }
    if (!recordLayoutKnown(journal, header.recordLength)) {
        result.end = JournalReadEnd::UnknownLayout;
        return result;
    }
    if (plan.batchSize < 1) {
        result.end = JournalReadEnd::RecordTooLong;
        return result;
    }

    const int lastNumber = plan.firstNumber + plan.stored - 1;
    // These are set only when the read goes ahead, so the early ends leave stored at 0 and the
    // table does not count as partial.
    table.stored = plan.stored;
    table.firstNumber = plan.firstNumber;
    for (const JournalBatch& batch : plan.batches) {
        const int first = plan.firstNumberOf(batch);
        // Cancel is checked before each batch, so a batch once asked always finishes; the gap runs
        // from this batch's first record to the newest kept one.
        if (progress.cancelRequested()) {
            result.end = JournalReadEnd::Cancelled;
            addGap(result.gaps, first, lastNumber, JournalText::CancelCause);
            break;
        }
        const int received = int(table.rows.size());
        // Progress counts rows already in the table, not records asked, so a short batch shows up
        // in the next step.
        progress.step(JournalText::progress(received, plan.stored), received, plan.stored);
        const int got = journal == kJournalPower
                            ? Read_Book3(link, plan, batch, table)
                            : Read_Book8(link, journal, plan, batch, header.recordLength, table);
        // This is checked before the gap bookkeeping: the rows and gaps of the dropped read are
        // cleared, and result.received ends at 0.
        if (link.lastOutcome() == ReceiveOutcome::Abandoned && link.otherMeterFound()) {
            // Another meter is on the line now: these rows are not its.
            table.clear();
            result.end = JournalReadEnd::Abandoned;
            result.gaps.clear();
            break;
        }
        if (got < batch.count) {
            // Nothing trustworthy came (the link names why), or a good reply
            // carried fewer records than asked.
            const QString cause = link.succeeded()
                                      ? QStringLiteral("ответ счетчика короче запроса (%1 из %2 записей)")
                                            .arg(got)
                                            .arg(batch.count)
                                      : clause(link.failureText());
            // Example: a batch from 49 asking for 24 that yields 10 rows leaves records 59–72 as
            // the gap.
            addGap(result.gaps, first + got, first + batch.count - 1, cause);
        }
        // This is checked after the batch's own gap, so that batch's missing records keep their
        // cause while the rest of the journal gets the stop cause; addGap joins the two only when
        // their texts match.
        if (link.lineSilent()) {
            result.end = JournalReadEnd::MeterSilent;
            result.stopCause = link.stopCauseText();
            // The records never asked are missing for the same reason.
            addGap(result.gaps, first + batch.count, lastNumber, clause(result.stopCause));
            break;
        }
    }
    result.received = int(table.rows.size());
    // An abandoned read leaves the note empty, as clear already did, since the table holds no rows
    // to explain.
    if (result.end != JournalReadEnd::Abandoned)
        table.note = journalReadNote(result, kNoteGapsInTable);
    return result;
}

}  // namespace solvex
