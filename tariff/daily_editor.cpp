/*
 * Implements the daily-schedule editor's operations. Data_Processing turns zones into panel rows,
 * editRowsFrom turns those into edit rows, Data_Control checks the edit rows, and editZones and
 * editPayload turn them back into zones and payload bytes. Every meter exchange here runs request,
 * CRCNew and ReadCounter in that order before the link's reply is inspected. ReadAllDailySchedules
 * reads the count and then each schedule. Data_Write settles a damaged or missing reply by reading
 * the schedule back. Write_Memo turns the panels into the model's listing, UsedSchedules and
 * per-schedule zone tariffs.
 */
#include "tariff/daily_editor.h"

#include "link/meter_link.h"
#include "platform/operation_progress.h"
#include "tariff/tariff_exchange.h"

#include <algorithm>

namespace solvex {

namespace {
// Casting through uint8_t makes 0..255 arrive as that byte value in a char.
char ch(int v) { return static_cast<char>(static_cast<std::uint8_t>(v)); }

QString startText(const ZoneRecord& z) { return bcdDigits(z.hour) + QLatin1Char(':') + bcdDigits(z.minute); }
}  // namespace

QString EditorText::readStep(int number, int count)
{
    return QStringLiteral("Чтение суточного расписания %1 из %2").arg(number).arg(count);
}

// Each row's end is filled when the next zone arrives, and the last row wraps to the first start.
// For example, zones 07:00 tariff 1 and 23:00 tariff 2 give 07:00–23:00 "1" and 23:00–07:00 "2". A
// single zone ends at its own start, and no zones give no rows.
QList<PanelRow> Data_Processing(const QList<ZoneRecord>& zones)
{
    QList<PanelRow> rows;
    for (const ZoneRecord& z : zones) {
        if (!rows.isEmpty())
            rows.last().end = startText(z);
        rows.append(PanelRow{startText(z), QString(), QString::number(z.tariff)});
    }
    if (!rows.isEmpty())
        rows.last().end = rows.first().start;
    return rows;
}

QList<EditRow> editRowsFrom(const QList<PanelRow>& rows)
{
    QList<EditRow> out;
    for (const PanelRow& r : rows) {
        // Without a colon, left(-1) returns the whole start as the hour and the minute stays
        // empty.
        const qsizetype colon = r.start.indexOf(QLatin1Char(':'));
        out.append(EditRow{r.start.left(colon), colon < 0 ? QString() : r.start.mid(colon + 1), r.tariff});
    }
    return out;
}

std::optional<EditProblem> Data_Control(const QList<EditRow>& rows)
{
    const std::array<QString EditRow::*, 3> columns{&EditRow::hour, &EditRow::minute, &EditRow::tariff};
    // For each column, the last filled row is found first, and any empty cell above it is a gap.
    // For example, hours in rows 0 and 2 give last = 3, so row 1 is reported.
    for (auto column : columns) {
        int last = 0;
        for (int i = 0; i < rows.size(); ++i)
            if (!(rows[i].*column).isEmpty())
                last = i + 1;
        for (int i = 0; i < last; ++i)
            if ((rows[i].*column).isEmpty())
                return EditProblem{i, EditorText::NoValue};
    }
    // A zone needs its minute and tariff as well as its hour.
    for (int i = 0; i < rows.size(); ++i)
        if (!rows[i].hour.isEmpty() && (rows[i].minute.isEmpty() || rows[i].tariff.isEmpty()))
            return EditProblem{i, EditorText::NoValue};
    // Gaps in the hour column were already rejected, so filled hours form a prefix and the loop
    // ends at the first empty hour. Times compare as minutes of the day: 07:30 is 450 and a
    // following 07:00 is 420, so the later row is reported.
    for (int i = 1; i < rows.size() && !rows[i].hour.isEmpty(); ++i) {
        const int before = rows[i - 1].hour.toInt() * 60 + rows[i - 1].minute.toInt();
        const int now = rows[i].hour.toInt() * 60 + rows[i].minute.toInt();
        if (now <= before)
            return EditProblem{i, EditorText::Descending};
    }
    return std::nullopt;
}

QList<ZoneRecord> editZones(const QList<EditRow>& rows)
{
    QList<ZoneRecord> zones;
    // Rows with an empty hour are dropped, so gaps never reach the payload. Hour and minute go
    // through bcdFromText, while the tariff is decimal.
    for (const EditRow& r : rows)
        if (!r.hour.isEmpty())
            zones.append(ZoneRecord{static_cast<std::uint8_t>(bcdFromText(r.hour)),
                                    static_cast<std::uint8_t>(bcdFromText(r.minute)),
                                    static_cast<std::uint8_t>(r.tariff.toInt())});
    return zones;
}

QByteArray editPayload(int number, const QList<EditRow>& rows)
{
    return dailySchedulePayload(number, editZones(rows));
}

std::optional<int> ReadDailyScheduleCount(MeterLink& link)
{
    // The single zero byte asks for the count, which is the reply's first byte. A reply of 15 is
    // capped to kEditorMaxSchedules, giving 12.
    link.request(Cmd::ReadDailySchedule, QByteArray(1, ch(0)));
    link.CRCNew();
    link.ReadCounter();
    if (!link.succeeded() || link.replyPayload().isEmpty())
        return std::nullopt;
    return std::min<int>(kEditorMaxSchedules, ReplyFrame::byteAt(link.replyPayload(), 0));
}

std::optional<QList<ZoneRecord>> ReadDailyZones(MeterLink& link, int number)
{
    return readDailyZonesBack(link, number);
}

EditorWrite Data_Write(MeterLink& link, int number, const QList<EditRow>& rows)
{
    EditorWrite out;
    link.request(Cmd::WriteDailySchedule, editPayload(number, rows));
    link.CRCNew();
    link.ReadCounter();
    // A confirmed write returns at once with no read-back. Otherwise the failure and cause are
    // kept.
    if (link.confirmed(Cmd::WriteDailySchedule)) {
        out.result = EditorWrite::Result::Confirmed;
        return out;
    }
    out.failure = link.failureText();
    out.cause = unconfirmedCause(link);
    // A good refusal keeps the default Refused. Only a damaged reply or no answer goes on to the
    // read-back.
    if (!writeReplyDamaged(link) && link.lastOutcome() != ReceiveOutcome::NoAnswer)
        return out;
    // If nothing is read back, the result is Unconfirmed. Equal zones mean the meter took the
    // write. Different zones leave Refused.
    out.readBack = readDailyZonesBack(link, number);
    if (!out.readBack)
        out.result = EditorWrite::Result::Unconfirmed;
    else if (*out.readBack == editZones(rows))
        out.result = EditorWrite::Result::Confirmed;
    return out;
}

EditorReading ReadAllDailySchedules(MeterLink& link, OperationProgress& progress)
{
    EditorReading out;
    progress.step(EditorText::ReadTitle, 0, 0);
    out.count = ReadDailyScheduleCount(link);
    if (!out.count) {
        out.failure = link.failureText();
        return out;
    }
    const int count = *out.count;
    bool stopped = false;
    // After cancelling or silence, each remaining number still gets an empty entry. This keeps
    // schedules at count entries, indexed n − 1. Cancel is checked before each read and silence
    // after it.
    for (int n = 1; n <= count; ++n) {
        if (!stopped && progress.cancelRequested()) {
            out.cancelled = true;
            stopped = true;
        }
        if (stopped) {
            out.schedules.append(std::nullopt);
            continue;
        }
        progress.step(EditorText::readStep(n, count), n - 1, count);
        out.schedules.append(ReadDailyZones(link, n));
        if (link.lineSilent()) {
            out.meterSilent = true;
            out.failure = link.stopCauseText();
            stopped = true;
        }
    }
    return out;
}

QString editorReadNote(const EditorReading& reading)
{
    if (!reading.count)
        return QStringLiteral("Количество суточных расписаний не считано: %1.").arg(reading.failure);
    // Unread numbers are 1-based, for example "Не считаны: № 3, 4".
    QStringList unread;
    for (int i = 0; i < reading.schedules.size(); ++i)
        if (!reading.schedules[i])
            unread.append(QString::number(i + 1));
    if (unread.isEmpty())
        return {};
    return unreadNoteHead(reading.cancelled, reading.meterSilent, reading.failure) + QStringLiteral("Не считаны: № ") +
           unread.join(QStringLiteral(", "));
}

void Write_Memo(TariffModel& model, const QList<std::optional<QList<PanelRow>>>& panels)
{
    model.used.clear();
    model.listing.clear();
    for (int i = 0; i < panels.size(); ++i) {
        const int n = i + 1;
        model.used.insert(n);
        model.listing.append(listingHeader(n));
        // For an unread panel, model.meter.zoneTariffs[n] keeps whatever it held before.
        if (!panels[i]) {
            model.listing.append(TariffText::NotReadLine);
            continue;
        }
        QList<ZoneRecord> zones;
        for (const PanelRow& r : *panels[i]) {
            if (r.start.isEmpty())
                continue;
            const QString line =
                QStringLiteral("  ") + r.start + QStringLiteral(" - ") + r.tariff + TariffText::TariffSuffix;
            model.listing.append(line);
            // The zone is taken by parsing the listing line just built, so the listing and the
            // zone tariffs come from the same text.
            if (const auto zone = parseZoneLine(line))
                zones.append(*zone);
        }
        // The panel was read from the meter (and re-read after each write).
        model.meter.zoneTariffs[n] = zoneTariffs(zones);
    }
    model.origin = ListingOrigin::Editor;
    refreshTariffsInUse(model);
}

}  // namespace solvex
