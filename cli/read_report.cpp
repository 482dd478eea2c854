/*
 * Turns a finished read into one verdict and two documents. resultName decides the outcome from
 * every meter's items and failures, exitStatus maps that name to an ExitStatus code, and json
 * embeds both, so the three always agree. csv writes only the first requested item and reshapes a
 * journal's date and time columns into single moments taken from each item's JSON records.
 */
#include "cli/read_report.h"

#include "journals/journal_read.h"

#include <QCoreApplication>
#include <QStringList>

namespace solvex::cli {

QString ReadReport::resultName() const
{
    // A register row that could not be written is a file fault first: the
    // script must hear of it even when every value was read.
    for (const MeterResult& m : meters)
        if (m.recordWriteFailed)
            return QStringLiteral("record-failed");
    // Items are counted over all meters together: with 4 items asked of two meters and 3 of them
    // read, the result is "partial".
    int read = 0;
    int items = 0;
    for (const MeterResult& m : meters)
        for (const ItemResult& item : m.items) {
            ++items;
            read += item.read ? 1 : 0;
        }
    bool meterFailed = false;
    for (const MeterResult& m : meters)
        meterFailed = meterFailed || m.failure != Failure::None;
    // The items > 0 test matters: with no items at all, read == items holds as 0 == 0. A meter
    // failure also keeps "read" away even when every item it has was read.
    if (items > 0 && read == items && !meterFailed)
        return QStringLiteral("read");
    // Any item read makes the result partial, whatever failures the meters had.
    if (read > 0)
        return QStringLiteral("partial");
    // Nothing read: the cause, when the meters agree on one.
    if (interrupted || meters.isEmpty())
        return QStringLiteral("interrupted");
    // The meters list is not empty here, since that case returned above. When all meters share one
    // outcome, it names the result; mixed outcomes give refused if any meter refused, otherwise
    // no-answer. For example, one refused and one silent meter give "refused".
    const MeterOutcome first = meters.first().outcome();
    bool same = true;
    bool refused = false;
    for (const MeterResult& m : meters) {
        same = same && m.outcome() == first;
        refused = refused || m.outcome() == MeterOutcome::Refused;
    }
    if (same)
        return outcomeName(first);
    return refused ? outcomeName(MeterOutcome::Refused) : outcomeName(MeterOutcome::NoAnswer);
}

int ReadReport::exitStatus() const
{
    // The status is taken from the name's text, so the two cannot disagree; any name not listed
    // below falls to NoAnswer.
    const QString result = resultName();
    if (result == QLatin1String("read"))
        return ExitStatus::AllRead;
    if (result == QLatin1String("record-failed"))
        return ExitStatus::FileFailed;
    if (result == QLatin1String("partial"))
        return ExitStatus::Partial;
    // Signal 2, for example, gives 130.
    if (result == QLatin1String("interrupted"))
        return ExitStatus::interruptedBy(stopSignal);
    if (result == QLatin1String("refused"))
        return ExitStatus::Refused;
    if (result == QLatin1String("wrong-password"))
        return ExitStatus::WrongPassword;
    return ExitStatus::NoAnswer;  // no answer, or none that could be used
}

QByteArray ReadReport::json() const
{
    JsonValue doc = JsonValue::object();
    doc.set(QStringLiteral("program"), JsonValue::string(QStringLiteral("solvex-read")));
    doc.set(QStringLiteral("version"), JsonValue::string(QCoreApplication::applicationVersion()));
    doc.set(QStringLiteral("started"), JsonValue::string(isoLocal(started)));
    doc.set(QStringLiteral("finished"), JsonValue::string(isoLocal(finished)));
    // An empty device is written as JSON null, not as an empty string.
    doc.set(QStringLiteral("port"), JsonValue::object()
                                         .set(QStringLiteral("name"), JsonValue::string(portName))
                                         .set(QStringLiteral("device"), device.isEmpty() ? JsonValue::null()
                                                                                         : JsonValue::string(device))
                                         .set(QStringLiteral("baud"), JsonValue::integer(baud)));
    doc.set(QStringLiteral("result"), JsonValue::string(resultName()));
    doc.set(QStringLiteral("exitStatus"), JsonValue::integer(exitStatus()));
    doc.set(QStringLiteral("interrupted"), JsonValue::boolean(interrupted));
    JsonValue list = JsonValue::array();
    for (const MeterResult& m : meters)
        list.append(m.json());
    doc.set(QStringLiteral("meters"), list);
    return doc.toJson();
}

// A text without a comma, quote or line break is returned as it is, so an empty text stays empty;
// otherwise inner quotes are doubled: a"b becomes "a""b".
QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    return QLatin1Char('"') + QString(text).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + QLatin1Char('"');
}

QByteArray ReadReport::csv() const
{
    // Only the first requested item is tabled; with no options or no items the CSV is empty.
    if (!options || options->items.isEmpty())
        return {};
    const ItemRequest request = options->items.first();
    auto line = [](const QStringList& fields) {
        QStringList quoted;
        for (const QString& f : fields)
            quoted << csvField(f);
        return quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    };
    // A journal's date and time columns become one column of ISO 8601
    // moments, the same texts as in JSON ("Отключение Дата", "Отключение
    // Время" -> "Отключение").
    const bool journal = request.item == Item::Journal;
    const bool power = journal && request.journal == kJournalPower;
    QStringList titles = csvTitles(request);
    // group drops a title's last word: "Отключение Дата" gives "Отключение". The power journal
    // keeps column 0 and the moments built from columns 1-2 and 3-4. Other journals keep column 0,
    // one moment for columns 1-2, and every column from 3 on.
    auto group = [&](int i) { return titles.value(i).section(QLatin1Char(' '), 0, -2); };
    if (journal)
        titles = power ? QStringList{titles.value(0), group(1), group(3)}
                       : QStringList{titles.value(0), group(1)} + titles.mid(3);
    QString out = line(QStringList{QStringLiteral("Заводской №")} + titles +
                       QStringList{QStringLiteral("read"), QStringLiteral("cause")});
    const QString garbledCause = QStringLiteral("Значения записи не в BCD или не дата");
    for (const MeterResult& m : meters) {
        // A meter without a factory number leaves the first column empty.
        const QString factory = m.factoryNumber ? QString::number(*m.factoryNumber) : QString();
        for (const ItemResult& item : m.items) {
            // Records are paired with csvRows by index, so a row past the end of the records array
            // gets empty moments.
            const JsonValue* records = journal ? item.json.member(QStringLiteral("records")) : nullptr;
            for (int i = 0; i < item.csvRows.size(); ++i) {
                const QStringList& row = item.csvRows[i];
                QStringList fields = row;
                bool rowRead = item.read;
                QString cause = item.cause;
                if (journal) {
                    const JsonValue* record = records && i < records->size() ? &records->at(i) : nullptr;
                    auto text = [&](const QString& key) {
                        const JsonValue* v = record ? record->member(key) : nullptr;
                        return v ? v->text() : QString();
                    };
                    fields = power ? QStringList{row.value(0), text(QStringLiteral("powerOff")),
                                                 text(QStringLiteral("powerOn"))}
                                   : QStringList{row.value(0), text(QStringLiteral("recorded"))} + row.mid(3);
                    // The records that came are read; the journal's own
                    // cause gets its row below.
                    rowRead = text(QStringLiteral("read")) != QLatin1String("false");
                    // A record with no "read" member yields empty text, which counts as read.
                    cause = rowRead ? QString() : garbledCause;
                }
                // The cause column stays empty on every row marked read.
                out += line(QStringList{factory} + fields +
                            QStringList{rowRead ? QStringLiteral("true") : QStringLiteral("false"),
                                        rowRead ? QString() : cause});
            }
            // What was not read has a row of its own: a meter not reached,
            // an item with no row, records that did not come.
            if (!item.read && (journal || item.csvRows.isEmpty()))
                out += line(QStringList{factory} + QStringList(titles.size()) +
                            QStringList{QStringLiteral("false"), item.cause});
        }
    }
    // The header row is written even when no meter rows follow it.
    return out.toUtf8();
}

}  // namespace solvex::cli
