#include "cli/read_report.h"

#include <QCoreApplication>
#include <QStringList>

namespace solvex::cli {

namespace {

int statusOf(MeterOutcome outcome)
{
    switch (outcome) {
    case MeterOutcome::Read: return ExitStatus::AllRead;
    case MeterOutcome::Partial: return ExitStatus::Partial;
    case MeterOutcome::NoAnswer: return ExitStatus::NoAnswer;
    case MeterOutcome::Refused: return ExitStatus::Refused;
    case MeterOutcome::WrongPassword: return ExitStatus::WrongPassword;
    }
    return ExitStatus::Partial;
}

}  // namespace

int ReadReport::exitStatus() const
{
    if (meters.isEmpty())
        return interrupted ? ExitStatus::Partial : ExitStatus::NoAnswer;
    if (interrupted)
        return ExitStatus::Partial;
    // Every meter ended the same way: that way. Anything mixed means some
    // was read and some not.
    const int first = statusOf(meters.first().outcome());
    bool anyRead = false;
    bool same = true;
    for (const MeterResult& m : meters) {
        const int s = statusOf(m.outcome());
        same = same && s == first;
        anyRead = anyRead || s == ExitStatus::AllRead || s == ExitStatus::Partial;
    }
    if (same)
        return first;
    if (!anyRead) {
        // None read, for different reasons: the line answered nothing usable.
        bool refused = false;
        for (const MeterResult& m : meters)
            refused = refused || m.outcome() == MeterOutcome::Refused;
        return refused ? ExitStatus::Refused : ExitStatus::NoAnswer;
    }
    return ExitStatus::Partial;
}

QString ReadReport::resultName() const
{
    switch (exitStatus()) {
    case ExitStatus::AllRead: return QStringLiteral("read");
    case ExitStatus::NoAnswer: return QStringLiteral("no-answer");
    case ExitStatus::Refused: return QStringLiteral("refused");
    case ExitStatus::WrongPassword: return QStringLiteral("wrong-password");
    default: return QStringLiteral("partial");
    }
}

QByteArray ReadReport::json() const
{
    JsonValue doc = JsonValue::object();
    doc.set(QStringLiteral("program"), JsonValue::string(QStringLiteral("solvex-read")));
    doc.set(QStringLiteral("version"), JsonValue::string(QCoreApplication::applicationVersion()));
    doc.set(QStringLiteral("started"), JsonValue::string(isoLocal(started)));
    doc.set(QStringLiteral("finished"), JsonValue::string(isoLocal(finished)));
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

QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    return QLatin1Char('"') + QString(text).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + QLatin1Char('"');
}

QByteArray ReadReport::csv() const
{
    if (!options || options->items.isEmpty())
        return {};
    const ItemRequest request = options->items.first();
    auto line = [](const QStringList& fields) {
        QStringList quoted;
        for (const QString& f : fields)
            quoted << csvField(f);
        return quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    };
    QString out = line(QStringList{QStringLiteral("Заводской №")} + csvTitles(request));
    for (const MeterResult& m : meters) {
        const QString factory = m.factoryNumber ? QString::number(*m.factoryNumber) : QString();
        for (const ItemResult& item : m.items)
            for (const QStringList& row : item.csvRows)
                out += line(QStringList{factory} + row);
    }
    return out.toUtf8();
}

}  // namespace solvex::cli
