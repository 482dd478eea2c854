#include "tariff/schedule_file.h"

#include "platform/cp1251.h"

namespace solvex {

namespace {

const QByteArray kCrLf("\r\n");

QByteArray encodeLine(const QString& text) { return cp1251::encode(text).toBase64(); }

std::optional<QString> decodeLine(const QByteArray& line)
{
    const auto decoded = QByteArray::fromBase64Encoding(line, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return cp1251::decode(*decoded);
}

// Cuts a text at each "_": the pieces before each separator, in order.
// Text after the last "_" is not a piece.
QStringList pieces(const QString& text)
{
    QStringList out = text.split(QLatin1Char('_'));
    out.removeLast();
    return out;
}

QString bad(const QString& why) { return QStringLiteral("Файл не является файлом тарифного расписания: ") + why; }

}  // namespace

QByteArray scheduleFileBytes(const TariffModel& model)
{
    QByteArray out;
    for (const auto& row : model.schedule.cells) {
        QString text;
        for (const QString& cell : row)
            text += cell + QLatin1Char('_');
        out += encodeLine(text) + kCrLf;
    }
    for (const QString& line : model.listing)
        out += encodeLine(line) + kCrLf;
    out += cp1251::encode(ScheduleFileText::Marker) + kCrLf;
    for (const HolidayEntry& h : model.holidays) {
        const QString text = h.date + QLatin1Char('_') + h.month + QLatin1Char('_') + QString::number(h.numbTR) +
                             QLatin1Char('_') + QString::number(h.monthInt) + QLatin1Char('_');
        out += encodeLine(text) + kCrLf;
    }
    return out;
}

std::optional<ScheduleFileContent> parseScheduleFile(const QByteArray& bytes, QString* error)
{
    auto fail = [error](const QString& why) -> std::optional<ScheduleFileContent> {
        if (error)
            *error = bad(why);
        return std::nullopt;
    };

    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    // The CR LF after the last line leaves one empty piece.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    const QByteArray marker = cp1251::encode(ScheduleFileText::Marker);
    qsizetype k = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(marker)) {
            k = i;
            break;
        }
    }
    if (k < 0)
        return fail(QStringLiteral("нет строки \"Особые дни\""));
    if (k < kMonths)
        return fail(QStringLiteral("меньше 12 строк месяцев"));

    ScheduleFileContent content;
    for (int m = 0; m < kMonths; ++m) {
        const auto text = decodeLine(lines[m]);
        if (!text)
            return fail(QStringLiteral("строка %1 не в кодировке Base64").arg(m + 1));
        const QStringList cells = pieces(*text);
        if (cells.size() < kWeekdays)
            return fail(QStringLiteral("в строке месяца %1 меньше 7 ячеек").arg(m + 1));
        for (int d = 0; d < kWeekdays; ++d)
            content.cells[m][d] = cells[d];
    }
    for (qsizetype i = kMonths; i < k; ++i) {
        const auto text = decodeLine(lines[i]);
        if (!text)
            return fail(QStringLiteral("строка %1 не в кодировке Base64").arg(i + 1));
        content.listing.append(*text);
    }
    for (qsizetype i = k + 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const auto text = decodeLine(lines[i]);
        if (!text)
            return fail(QStringLiteral("строка %1 не в кодировке Base64").arg(i + 1));
        const QStringList fields = pieces(*text);
        bool numbOk = false;
        bool monthOk = false;
        HolidayEntry h;
        if (fields.size() >= 4) {
            h.date = fields[0];
            h.month = fields[1];
            h.numbTR = fields[2].toInt(&numbOk);
            h.monthInt = fields[3].toInt(&monthOk);
        }
        if (fields.size() < 4 || !numbOk || !monthOk)
            return fail(QStringLiteral("строка праздника %1 не разобрана").arg(i + 1));
        content.holidays.append(h);
    }
    return content;
}

void applyScheduleFile(TariffModel& model, const ScheduleFileContent& content)
{
    model.schedule.cells = content.cells;
    model.schedule.unread = {};
    model.listing = content.listing;
    model.origin = ListingOrigin::File;
    model.holidays = content.holidays;
    model.holidaysKnown = true;
    sortHolidays(model.holidays);
    model.used = usedFromListing(model.listing);
}

QString scheduleFileName(const QString& chosen)
{
    if (chosen.endsWith(ScheduleFileText::Extension, Qt::CaseSensitive))
        return chosen;
    return chosen + ScheduleFileText::Extension;
}

}  // namespace solvex
