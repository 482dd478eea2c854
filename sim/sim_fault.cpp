/*
 * Converts between Fault values and their colon-separated text form. Fault::parse splits the text
 * into at most four fields, looks the kind up in kKindNames, passes the second field to parseWhat
 * and the fourth to a parser chosen by kind, and fills in only the fields that were given, so
 * omitted ones keep the struct's defaults. Fault::text walks the same table the other way and
 * always writes the count, so its output parses back to an equal fault. Fault::matches is the test
 * that decides whether a fault bends a given reply.
 */
#include "sim/sim_fault.h"

#include <QStringList>

#include <array>
#include <utility>

namespace solvex::sim {

namespace {

struct KindName {
    Fault::Kind kind;
    const char* name;
};

// One entry per Kind; parse and text both scan this table, so a kind missing here can neither be
// parsed nor named by text().
constexpr std::array<KindName, 9> kKindNames{{
    {Fault::Kind::Silence, "silence"},
    {Fault::Kind::Late, "late"},
    {Fault::Kind::Slow, "slow"},
    {Fault::Kind::BadCrc, "crc"},
    {Fault::Kind::Status, "status"},
    {Fault::Kind::Cut, "cut"},
    {Fault::Kind::Lose, "lose"},
    {Fault::Kind::Noise, "noise"},
    {Fault::Kind::Short, "short"},
}};

// Stores the message only when the caller asked for one, and returns false so that parsers can
// write `return fail(...)`.
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// Accepts one or two hex digits, such as "6" or "14"; the length check refuses longer text such as
// "014" or "0x14" even when its value would fit a byte.
std::optional<int> parseHexByte(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 16);
    if (!ok || text.size() > 2 || value < 0 || value > 0xFF)
        return std::nullopt;
    return value;
}

// "any", "" or "CC/SS", optionally followed by "@FACTORY", then by "+SKIP".
bool parseWhat(const QString& whatText, Fault& fault, QString* error)
{
    QString what = whatText;
    // The "+SKIP" suffix is cut off first and the "@FACTORY" part next, so the parts must come in
    // the order CC/SS@FACTORY+SKIP; "06/14+4@5" fails because "4@5" is not a number.
    const qsizetype plus = what.indexOf(QLatin1Char('+'));
    if (plus >= 0) {
        bool ok = false;
        const int skip = what.mid(plus + 1).toInt(&ok, 10);
        if (!ok || skip < 0)
            return fail(error, QStringLiteral("bad count of replies to let through in '%1'").arg(whatText));
        fault.skip = skip;
        what = what.left(plus);
    }
    QString code = what;
    const qsizetype at = what.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        bool ok = false;
        const qulonglong factory = what.mid(at + 1).toULongLong(&ok, 10);
        // The factory number is read as 64-bit so that values above 0xFFFFFFFF are refused rather
        // than wrapped.
        if (!ok || factory > 0xFFFFFFFFull)
            return fail(error, QStringLiteral("bad factory number in '%1'").arg(what));
        fault.factoryNumber = static_cast<std::uint32_t>(factory);
        code = what.left(at);
    }
    // An empty or "any" command leaves fault.command empty, which matches every request, while the
    // other parts still apply: "@5+2" hits meter 5 with any command after letting two replies
    // through.
    if (code.isEmpty() || code.compare(QLatin1String("any"), Qt::CaseInsensitive) == 0)
        return true;
    const QStringList parts = code.split(QLatin1Char('/'));
    if (parts.size() != 2)
        return fail(error, QStringLiteral("command must be CC/SS in hex or 'any', not '%1'").arg(code));
    const auto command = parseHexByte(parts[0]);
    const auto sub = parseHexByte(parts[1]);
    if (!command || !sub)
        return fail(error, QStringLiteral("command must be CC/SS in hex or 'any', not '%1'").arg(code));
    fault.command = CommandCode{static_cast<std::uint8_t>(*command), static_cast<std::uint8_t>(*sub)};
    return true;
}

bool parseNumber(const QString& text, double min, double max, double& out)
{
    bool ok = false;
    const double value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                             ? static_cast<double>(text.mid(2).toUInt(&ok, 16))
                             : text.toDouble(&ok);
    if (!ok || value < min || value > max)
        return false;
    out = value;
    return true;
}

bool parseNoise(const QString& arg, Fault& fault, QString* error)
{
    QString bytes = arg;
    const qsizetype at = arg.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        double pos = 0;
        if (!parseNumber(arg.mid(at + 1), 0, 4096, pos))
            return fail(error, QStringLiteral("bad noise position in '%1'").arg(arg));
        fault.noiseAt = static_cast<int>(pos);
        bytes = arg.left(at);
    }
    // "rN" asks for N random bytes (1..4096) and clears any fixed bytes, so text() writes the r
    // form back.
    if (bytes.startsWith(QLatin1Char('r'), Qt::CaseInsensitive)) {
        double count = 0;
        if (!parseNumber(bytes.mid(1), 1, 4096, count))
            return fail(error, QStringLiteral("bad random noise count in '%1'").arg(arg));
        fault.randomNoise = static_cast<int>(count);
        fault.noise.clear();
        return true;
    }
    // An empty byte field, as in "noise:any:-1:@3", keeps the default random noise and only moves
    // where it goes.
    if (bytes.isEmpty())
        return true;
    const QByteArray raw = QByteArray::fromHex(bytes.toLatin1());
    // fromHex skips characters that are not hex digits, so this size comparison is what refuses
    // text such as "A5G0" or an odd digit count such as "A5F".
    if (raw.isEmpty() || raw.size() * 2 != bytes.size())
        return fail(error, QStringLiteral("noise must be hex bytes or rN, not '%1'").arg(bytes));
    fault.noise = raw;
    return true;
}

}  // namespace

bool Fault::matches(CommandCode request, std::uint32_t meterFactoryNumber) const
{
    // A spent fault (count 0) never matches; an empty command or factory number acts as a
    // wildcard.
    if (!active())
        return false;
    if (command && !(*command == request))
        return false;
    if (factoryNumber && *factoryNumber != meterFactoryNumber)
        return false;
    return true;
}

std::optional<Fault> Fault::parse(const QString& text, QString* error)
{
    // More than four fields is an error, while empty fields in the middle, as in "late::2", keep
    // their defaults.
    const QStringList fields = text.trimmed().split(QLatin1Char(':'));
    if (fields.isEmpty() || fields.size() > 4) {
        fail(error, QStringLiteral("a fault is KIND[:WHAT[:COUNT[:ARG]]], not '%1'").arg(text));
        return std::nullopt;
    }
    Fault fault;
    bool known = false;
    // Names are compared without regard to case, so "CRC" and "crc" both give BadCrc.
    for (const auto& entry : kKindNames) {
        if (fields[0].compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0) {
            fault.kind = entry.kind;
            known = true;
        }
    }
    if (!known) {
        fail(error, QStringLiteral("unknown fault kind '%1'").arg(fields[0]));
        return std::nullopt;
    }
    // Lose and Short default to one byte instead of the struct's four; a fourth field can still
    // override this.
    if (fault.kind == Kind::Lose || fault.kind == Kind::Short)
        fault.bytes = 1;

    if (fields.size() > 1 && !parseWhat(fields[1], fault, error))
        return std::nullopt;
    if (fields.size() > 2 && !fields[2].isEmpty()) {
        bool ok = false;
        // A count of -1 means every matching reply and 0 gives a fault that is already spent;
        // anything below -1 is refused.
        fault.count = fields[2].toInt(&ok);
        if (!ok || fault.count < -1) {
            fail(error, QStringLiteral("count must be a number of replies or -1, not '%1'").arg(fields[2]));
            return std::nullopt;
        }
    }
    if (fields.size() > 3 && !fields[3].isEmpty()) {
        const QString& arg = fields[3];
        double value = 0;
        bool ok = true;
        switch (fault.kind) {
        case Kind::Late:
            ok = parseNumber(arg, 0, 3600000, value);
            fault.delayMs = value;
            break;
        case Kind::Slow:
            ok = parseNumber(arg, 0, 60000, value);
            fault.paceMs = value;
            break;
        case Kind::Status:
            ok = parseNumber(arg, 0, 255, value);
            fault.status = static_cast<std::uint8_t>(value);
            break;
        case Kind::Cut:
        case Kind::Lose:
        case Kind::Short:
            ok = parseNumber(arg, 0, 4096, value);
            fault.bytes = static_cast<int>(value);
            break;
        case Kind::Noise:
            if (!parseNoise(arg, fault, error))
                return std::nullopt;
            break;
        case Kind::Silence:
        // Silence and crc take no argument, so a non-empty fourth field is an error for them.
        case Kind::BadCrc:
            ok = false;
            break;
        }
        if (!ok) {
            fail(error, QStringLiteral("bad argument '%1' for fault '%2'").arg(arg, fields[0]));
            return std::nullopt;
        }
    }
    return fault;
}

QString Fault::text() const
{
    QString kindName;
    for (const auto& entry : kKindNames)
        if (entry.kind == kind)
            kindName = QLatin1String(entry.name);
    // Each part of the command is written as two upper-case hex digits, so CommandCode{6, 0x14}
    // gives "06/14", which parseHexByte reads back.
    QString what = command ? QStringLiteral("%1/%2")
                                 .arg(uint(command->command), 2, 16, QLatin1Char('0'))
                                 .arg(uint(command->sub), 2, 16, QLatin1Char('0'))
                                 .toUpper()
                           : QStringLiteral("any");
    if (factoryNumber)
        what += QLatin1Char('@') + QString::number(*factoryNumber);
    if (skip > 0)
        what += QLatin1Char('+') + QString::number(skip);
    QString arg;
    switch (kind) {
    case Kind::Late: arg = QString::number(delayMs); break;
    case Kind::Slow: arg = QString::number(paceMs); break;
    case Kind::Status: arg = QString::number(uint(status)); break;
    case Kind::Cut:
    case Kind::Lose:
    case Kind::Short: arg = QString::number(bytes); break;
    case Kind::Noise:
        arg = noise.isEmpty() ? QStringLiteral("r%1").arg(randomNoise)
                              : QString::fromLatin1(noise.toHex().toUpper());
        if (noiseAt != 0)
            arg += QLatin1Char('@') + QString::number(noiseAt);
        break;
    case Kind::Silence:
    case Kind::BadCrc: break;
    }
    // The count is always written, even when it is -1, so that ARG stays in the fourth field; a
    // default late fault gives "late:any:-1:400".
    QString out = kindName + QLatin1Char(':') + what + QLatin1Char(':') + QString::number(count);
    if (!arg.isEmpty())
        out += QLatin1Char(':') + arg;
    return out;
}

}  // namespace solvex::sim
