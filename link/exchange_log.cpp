/*
 * Keeps a bounded, in-memory log of the exchanges with meters and turns each line event into an
 * entry that holds a time, a direction, the frame as hex and a Russian description. `record` sorts
 * events into requests, replies, silences and stray bytes. A recorded request leaves behind its
 * header, its command and whether it carried password bytes, and later reply events use that
 * state: to spot an echo, to note a reply from another address, to fill in the command of a short
 * reply and to mask payloads while a password was on the line. Per-command decoders set with
 * `setReplyDecoder` are tried before the shared decoding of replies, and a byte count is the last
 * resort.
 */
#include "link/exchange_log.h"

#include "link/meter_link.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>

namespace solvex {

namespace {

// One row of the table that gives each known command its log name; `knownCommands` returns the
// codes in this table's order.
struct NamedCommand {
    CommandCode code;
    const char* name;
};

// The command index with the names the log shows.
const NamedCommand kCommandNames[] = {
    {Cmd::GroupBlink, "Мигание светодиодом (группа)"},
    {Cmd::LinkCheck, "Проверка связи"},
    {Cmd::ReadIdentity, "Чтение идентификатора"},
    {Cmd::OpenSession, "Открытие сеанса с паролем"},
    {Cmd::CloseSession, "Закрытие сеанса"},
    {Cmd::RestartMeter, "Перезапуск счетчика"},
    {Cmd::ReadInitiationDate, "Чтение даты ввода"},
    {Cmd::ResetErrors, "Сброс ошибок"},
    {Cmd::FindAddressByFactory, "Поиск адреса по заводскому номеру"},
    {Cmd::SetAddressByFactory, "Установка адреса по заводскому номеру"},
    {Cmd::WriteClock, "Запись часов"},
    {Cmd::ShowFactoryNumber, "Заводской номер на ЖКИ"},
    {Cmd::ReadTiming, "Чтение параметров обмена"},
    {Cmd::WritePowerLimit, "Запись лимита мощности"},
    {Cmd::WriteSubscriber, "Запись абонентского номера"},
    {Cmd::ChangePassword, "Смена пароля"},
    {Cmd::WriteHolidays, "Запись праздников"},
    {Cmd::WriteFlags, "Запись флагов"},
    {Cmd::WriteDailySchedule, "Запись суточного расписания"},
    {Cmd::WriteMonth, "Запись месяца расписания"},
    {Cmd::WriteLcdList, "Запись списка ЖКИ"},
    {Cmd::ReadFactoryNumber, "Чтение заводского номера"},
    {Cmd::ReadSubscriber, "Чтение абонентского номера"},
    {Cmd::ReadClock, "Чтение часов"},
    {Cmd::ReadHolidays, "Чтение праздников"},
    {Cmd::ReadFlags, "Чтение флагов"},
    {Cmd::ReadDailySchedule, "Чтение суточного расписания"},
    {Cmd::ReadMonth, "Чтение месяца расписания"},
    {Cmd::ReadConstant, "Чтение постоянной счетчика"},
    {Cmd::ReadCurrentTariff, "Чтение текущего тарифа"},
    {Cmd::ReadEnergies, "Чтение энергии по тарифам"},
    {Cmd::ReadPhase, "Чтение параметров фазы"},
    {Cmd::ReadFreqTemp, "Чтение частоты и температуры"},
    {Cmd::ReadJournal, "Чтение журнала"},
    {Cmd::ReadLcdList, "Чтение списка ЖКИ"},
    {Cmd::ReadManufactureDate, "Чтение даты выпуска"},
    {Cmd::ReadPowerLimit, "Чтение лимита мощности"},
};

const QString kSecretByte = QStringLiteral("**");

std::uint8_t byteOf(const QByteArray& b, qsizetype i) { return ReplyFrame::byteAt(b, i); }

QString num(std::uint64_t v) { return QString::number(v); }

// Hex of `bytes` with the positions in `hidden` (sorted or not) as "**".
QString maskedHex(const QByteArray& bytes, const QList<int>& hidden)
{
    QStringList parts;
    parts.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (hidden.contains(int(i)))
            parts << kSecretByte;
        else
            parts << QStringLiteral("%1").arg(byteOf(bytes, i), 2, 16, QLatin1Char('0')).toUpper();
    }
    return parts.join(QLatin1Char(' '));
}

// Every position from `from` to the end of `bytes`.
QList<int> positionsFrom(const QByteArray& bytes, int from)
{
    QList<int> out;
    for (int i = std::max(0, from); i < bytes.size(); ++i)
        out << i;
    return out;
}

QString addressText(const QByteArray& frame)
{
    // The frame's first four bytes are taken as the meter address, and address 0 is labelled as
    // meant for all meters.
    const Address a{byteOf(frame, 0), byteOf(frame, 1), byteOf(frame, 2), byteOf(frame, 3)};
    const std::uint32_t n = addressNumber(a);
    return n == 0 ? QStringLiteral("адрес 0 (все счетчики)") : QStringLiteral("адрес ") + num(n);
}

QString commandTitle(CommandCode c)
{
    const QString name = ExchangeLog::commandName(c);
    // The result starts with the "XX/YY" key, then either the command's name or a note that the
    // command is not in the table.
    return ExchangeLog::commandKey(c) + (name.isEmpty() ? QStringLiteral(" (нет в списке команд)")
                                                        : QLatin1Char(' ') + name);
}

QString le32Text(const QByteArray& p, qsizetype offset)
{
    // "?" is shown whenever `readLe32` returns no value at that offset.
    const auto v = readLe32(p, offset);
    return v ? num(*v) : QStringLiteral("?");
}

QString clockText(const QByteArray& p)
{
    const auto c = MeterClock::fromBytes(p, 0);
    // An empty result makes the caller add no payload text at all.
    if (!c)
        return {};
    return c->timeText() + QLatin1Char(' ') + c->dateText() + weekdaySuffix(c->weekday);
}

QString requestPayloadText(CommandCode c, const QByteArray& p)
{
    if (p.isEmpty())
        return {};
    // For the two password commands only the access level is shown; the password fields are
    // printed as asterisks whatever the payload holds.
    if (c == Cmd::OpenSession)
        return QStringLiteral("уровень доступа %1, пароль ********").arg(byteOf(p, 0));
    if (c == Cmd::ChangePassword)
        return QStringLiteral("пароль ********, новый пароль ********");
    if (c == Cmd::FindAddressByFactory)
        return QStringLiteral("заводской номер ") + le32Text(p, 0);
    if (c == Cmd::SetAddressByFactory)
        return QStringLiteral("заводской номер %1, новый адрес %2").arg(le32Text(p, 0), le32Text(p, 4));
    if (c == Cmd::WriteClock) {
        // The payload length tells what is written: 7 bytes are a full clock, 3 bytes a time shown
        // as byte 2, byte 1, byte 0, and 4 bytes a weekday byte followed by a date; any other
        // length gives no payload text.
        if (p.size() == 7)
            return clockText(p);
        if (p.size() == 3)
            return QStringLiteral("время ") + bcdText(byteOf(p, 2)) + ':' + bcdText(byteOf(p, 1)) + ':' + bcdText(byteOf(p, 0));
        if (p.size() == 4)
            return QStringLiteral("дата ") + shortDateText(p, 1) + weekdaySuffix(byteOf(p, 0));
        return {};
    }
    if (c == Cmd::ShowFactoryNumber)
        return byteOf(p, 0) == 0 ? QStringLiteral("убрать с ЖКИ")
                             : QStringLiteral("на %1 мин").arg(bcdText(byteOf(p, 0)));
    if (c == Cmd::WritePowerLimit)
        return QStringLiteral("лимит ") + le32Text(p, 0);
    if (c == Cmd::WriteSubscriber)
        return QStringLiteral("абонентский номер ") + le32Text(p, 0);
    if (c == Cmd::WriteFlags)
        return QStringLiteral("флаги ") + hexText(p.left(2));
    if (c == Cmd::ReadDailySchedule)
        return byteOf(p, 0) == 0 ? QStringLiteral("число суточных расписаний")
                             : QStringLiteral("суточное расписание %1").arg(byteOf(p, 0));
    if (c == Cmd::ReadMonth)
        return QStringLiteral("месяц %1").arg(byteOf(p, 0));
    if (c == Cmd::ReadPhase)
        return QStringLiteral("фаза %1").arg(byteOf(p, 0));
    // A journal request shorter than 4 bytes is not decoded and falls through to the byte count.
    if (c == Cmd::ReadJournal && p.size() >= 4)
        return QStringLiteral("журнал %1, с записи %2, записей %3")
            .arg(byteOf(p, 0))
            .arg(readLe16(p, 1).value_or(0))
            .arg(byteOf(p, 3));
    return QStringLiteral("%1 байт данных").arg(p.size());
}

// The protocol's shared encodings that the log reads itself.
QString commonReplyText(CommandCode c, const QByteArray& p)
{
    if (c == Cmd::LinkCheck || c == Cmd::FindAddressByFactory || c == Cmd::SetAddressByFactory)
        return QStringLiteral("сетевой адрес ") + le32Text(p, 0);
    if (c == Cmd::ReadInitiationDate && p.size() >= 7)
        return QStringLiteral("дата ввода ") + shortDateText(p, 4);
    if (c == Cmd::ReadFactoryNumber)
        return QStringLiteral("заводской номер ") + le32Text(p, 0);
    if (c == Cmd::ReadSubscriber)
        return QStringLiteral("абонентский номер ") + le32Text(p, 0);
    if (c == Cmd::ReadClock)
        return clockText(p);
    if (c == Cmd::ReadFlags)
        return QStringLiteral("флаги ") + hexText(p.left(2));
    // When `readLe16` gives no value the remaining checks cannot match either, so the result is
    // empty.
    if (c == Cmd::ReadConstant)
        if (const auto v = readLe16(p, 0))
            return QStringLiteral("постоянная ") + num(*v);
    if (c == Cmd::ReadCurrentTariff)
        return QStringLiteral("тариф %1").arg(byteOf(p, 0));
    if (c == Cmd::ReadManufactureDate && p.size() >= 3)
        return QStringLiteral("дата выпуска ") + shortDateText(p, 0);
    if (c == Cmd::ReadPowerLimit)
        return QStringLiteral("лимит мощности ") + le32Text(p, 0);
    return {};
}

// The command goes in the high byte and the sub-command in the low byte, so command 05 with sub 01
// becomes 0x0501.
std::uint16_t decoderKey(CommandCode c) { return std::uint16_t(c.command << 8 | c.sub); }

QString attemptText(const AttemptInfo& a)
{
    // A limit of 0 means no limit is known, and only the attempt number is shown.
    return a.limit > 0 ? QStringLiteral("попытка %1 из %2").arg(a.attempt).arg(a.limit)
                       : QStringLiteral("попытка %1").arg(a.attempt);
}

// With no known limit no attempt counts as the last, so no "not answering" note is added.
bool lastAttempt(const AttemptInfo& a) { return a.limit > 0 && a.attempt >= a.limit; }

}  // namespace

ExchangeLog::ExchangeLog(int capacity)
    : clock([] { return QDateTime::currentMSecsSinceEpoch(); }), capacity_(std::max(1, capacity))
{
}

void ExchangeLog::setReplyDecoder(CommandCode command, PayloadDecoder decoder)
{
    // One decoder is kept per command code; a later one replaces the earlier, and an empty
    // function removes it.
    if (decoder)
        replyDecoders_[decoderKey(command)] = std::move(decoder);
    else
        replyDecoders_.erase(decoderKey(command));
}

QString ExchangeLog::replyPayloadText(CommandCode c, const QByteArray& p) const
{
    if (p.isEmpty())
        return {};
    QString text;
    const auto decoder = replyDecoders_.find(decoderKey(c));
    // When the registered decoder returns empty text, the shared decoding is tried next, and a
    // byte count is the last resort.
    if (decoder != replyDecoders_.end())
        text = decoder->second(p);
    if (text.isEmpty())
        text = commonReplyText(c, p);
    return text.isEmpty() ? QStringLiteral("%1 байт данных").arg(p.size()) : text;
}

// A linear search of the command table; a command that is not listed gives an empty name.
QString ExchangeLog::commandName(CommandCode command)
{
    for (const NamedCommand& c : kCommandNames)
        if (c.code == command)
            return QString::fromUtf8(c.name);
    return {};
}

QList<CommandCode> ExchangeLog::knownCommands()
{
    QList<CommandCode> out;
    for (const NamedCommand& c : kCommandNames)
        out << c.code;
    return out;
}

QString ExchangeLog::commandKey(CommandCode c)
{
    // Two uppercase hex digits each, so command 2A with sub 3 gives "2A/03".
    return QStringLiteral("%1/%2")
        .arg(c.command, 2, 16, QLatin1Char('0'))
        .arg(c.sub, 2, 16, QLatin1Char('0'))
        .toUpper();
}

QList<int> ExchangeLog::secretPositions(const QByteArray& request)
{
    // A frame shorter than the header cannot be told apart by command, so nothing is hidden in it.
    if (request.size() < kHeaderSize)
        return {};
    // Bytes 6 and 7 of the header hold the command and sub-command here and in every other place
    // the log reads a frame.
    const CommandCode c{byteOf(request, 6), byteOf(request, 7)};
    int from = 0;
    if (c == Cmd::OpenSession)
        from = kHeaderSize + 1;  // after the access level byte
    else if (c == Cmd::ChangePassword)
        from = kHeaderSize;
    else
        return {};
    // The password bytes up to the payload's end, and the checksum after it:
    // whatever length the frame has, nothing past the level byte shows.
    return positionsFrom(request, from);
}

ExchangeEntry& ExchangeLog::append(LineEvent event, LineDirection direction)
{
    // When the log is full, the oldest entry is dropped before the new one is added, so the log
    // never grows past the capacity.
    if (int(entries_.size()) >= capacity_)
        entries_.pop_front();
    ExchangeEntry& e = entries_.emplace_back();
    // Sequence numbers keep rising across drops and `clear`, so gaps show how many entries were
    // lost.
    e.seq = nextSeq_++;
    e.timeMs = clock ? clock() : 0;
    e.event = event;
    e.direction = direction;
    return e;
}

void ExchangeLog::clear()
{
    // The sequence goes on, so a viewer sees every kept entry as dropped.
    entries_.clear();
}

QString ExchangeLog::describeRequest(const QByteArray& frame, int repeat) const
{
    // A frame shorter than the header is only counted, with no command or address.
    if (frame.size() < kHeaderSize)
        return QStringLiteral("Запрос неполный (%1 байт)").arg(frame.size());
    const CommandCode c{byteOf(frame, 6), byteOf(frame, 7)};
    QString text = QStringLiteral("Запрос ") + commandTitle(c) + QStringLiteral(", ") + addressText(frame);
    if (repeat > 0)
        text += QStringLiteral(", повтор %1").arg(repeat);
    // Byte 4 of the header gives the payload length, so only that many bytes after the header are
    // decoded and the checksum is left out.
    const QString payload = requestPayloadText(c, frame.mid(kHeaderSize, byteOf(frame, 4)));
    if (!payload.isEmpty())
        text += QStringLiteral(": ") + payload;
    return text;
}

QString ExchangeLog::describeReply(const QByteArray& bytes, LineEvent event, const AttemptInfo& attempt) const
{
    const CommandCode c{byteOf(bytes, 6), byteOf(bytes, 7)};
    const int length = byteOf(bytes, 4);
    const std::uint8_t status = byteOf(bytes, 5);
    QString text;
    // A reply that starts with the last request's whole header is taken to be the adapter echoing
    // the request back.
    if (lastRequest_.size() >= kHeaderSize && bytes.startsWith(lastRequest_.left(kHeaderSize)))
        text = QStringLiteral("Эхо запроса вместо ответа (адаптер возвращает свои байты): ");
    text += QStringLiteral("Ответ ") + commandTitle(c) + QStringLiteral(", ") + addressText(bytes);
    // A reply from a different address is noted only when the request went to a nonzero address,
    // because a request to address 0 may be answered from any address.
    if (lastRequest_.size() >= kHeaderSize && lastRequest_.left(4) != QByteArray(4, '\0') &&
        bytes.left(4) != lastRequest_.left(4))
        text += QStringLiteral(" (запрос шел на ") + addressText(lastRequest_) + QLatin1Char(')');
    const QString statusName = meterStatusText(status).trimmed();
    text += QStringLiteral(", статус %1").arg(status) +
            (statusName.isEmpty() ? QString() : QStringLiteral(" «") + statusName + QStringLiteral("»"));

    if (event == LineEvent::Cut) {
        // The full length expected is header plus the length byte plus the checksum; with length 4
        // that is kHeaderSize + 4 + kCrcSize bytes.
        const int whole = kHeaderSize + length + kCrcSize;
        return text + QStringLiteral("; ответ оборван после %1 байт из %2").arg(bytes.size()).arg(whole);
    }

    // The outcome first, then the payload's meaning: a narrow column still
    // shows whether the reply was good.
    if (event == LineEvent::BadCrc) {
        // While password bytes were on the line, neither checksum is printed, because both are
        // derived from those bytes.
        if (secretOnLine_) {
            text += QStringLiteral("; ошибка CRC");
        } else {
            // The checksum is computed over the header and payload and printed high byte first,
            // next to the two bytes received after the payload.
            const std::uint16_t crc = crc16(bytes.left(kHeaderSize + length));
            text += QStringLiteral("; ошибка CRC: принято %1, вычислено %2")
                        .arg(hexText(bytes.mid(kHeaderSize + length, kCrcSize)),
                             QStringLiteral("%1 %2")
                                 .arg(crc >> 8, 2, 16, QLatin1Char('0'))
                                 .arg(crc & 0xFF, 2, 16, QLatin1Char('0'))
                                 .toUpper());
        }
    } else {
        text += QStringLiteral("; получен");
    }
    // Attempt 2 is reported as the reply to repeat 1.
    if (attempt.attempt > 1)
        text += QStringLiteral(" на повтор %1").arg(attempt.attempt - 1);
    // Payloads are left undecoded while a password was on the line, the same bytes that are masked
    // in the hex.
    if (!secretOnLine_) {
        const QString p = replyPayloadText(c, bytes.mid(kHeaderSize, length));
        if (!p.isEmpty())
            text += QStringLiteral(": ") + p;
    }
    return text;
}

void ExchangeLog::record(LineEvent event, const QByteArray& bytes, AttemptInfo attempt)
{
    switch (event) {
    case LineEvent::Request:
    case LineEvent::NotSent: {
        // The positions to hide are found from the whole frame before anything is stored, so the
        // entry never holds password bytes in its hex.
        const QList<int> hidden = secretPositions(bytes);
        ExchangeEntry& e = append(event, event == LineEvent::Request ? LineDirection::ToMeter : LineDirection::None);
        if (bytes.size() >= kHeaderSize)
            e.command = CommandCode{byteOf(bytes, 6), byteOf(bytes, 7)};
        e.hex = maskedHex(bytes, hidden);
        // A request that was not sent gets no repeat note, since 0 is passed as the repeat.
        e.meaning = describeRequest(bytes, event == LineEvent::Request ? attempt.attempt : 0);
        if (event == LineEvent::NotSent)
            e.meaning += QStringLiteral(" — не отправлен");
        // The allowance is noted only when positive.
        if (attempt.allowanceMs > 0)
            e.meaning += QStringLiteral(" (допуск шлюза %1 мс)").arg(attempt.allowanceMs);
        if (event == LineEvent::Request) {
            // Only the header is kept: the replies are compared with its
            // address and command, and the password bytes never stay in memory.
            lastRequest_ = bytes.left(kHeaderSize);
            lastCommand_ = e.command;
            // The mask stays on for every reply event until the next request without password
            // bytes is recorded.
            secretOnLine_ = !hidden.isEmpty();
        }
        return;
    }
    case LineEvent::Reply:
    case LineEvent::BadCrc:
    case LineEvent::Cut: {
        ExchangeEntry& e = append(event, LineDirection::FromMeter);
        // A reply shorter than the header carries no readable command, so the last request's
        // command is used.
        if (bytes.size() >= kHeaderSize)
            e.command = CommandCode{byteOf(bytes, 6), byteOf(bytes, 7)};
        else
            e.command = lastCommand_;
        // While a password was on the line, every byte after the header is masked and the header
        // stays readable.
        e.hex = maskedHex(bytes, secretOnLine_ ? positionsFrom(bytes, kHeaderSize) : QList<int>{});
        if (bytes.size() >= kHeaderSize)
            e.meaning = describeReply(bytes, event, attempt);
        else
            e.meaning = QStringLiteral("Ответ оборван после %1 байт заголовка").arg(bytes.size());
        return;
    }
    case LineEvent::Silent:
    case LineEvent::LateHeader: {
        // A silence with no bytes at all has no direction; bytes that did arrive are marked as
        // coming from the meter.
        ExchangeEntry& e = append(event, bytes.isEmpty() ? LineDirection::None : LineDirection::FromMeter);
        e.command = lastCommand_;
        e.hex = maskedHex(bytes, secretOnLine_ ? positionsFrom(bytes, kHeaderSize) : QList<int>{});
        if (event == LineEvent::Silent) {
            e.meaning = QStringLiteral("Нет ответа за %1 мс (%2)").arg(attempt.windowMs).arg(attemptText(attempt));
            // Any bytes that came are reported as part of the 8-byte header that never arrived in
            // full.
            if (!bytes.isEmpty())
                e.meaning += QStringLiteral(", пришло %1 байт заголовка из 8").arg(bytes.size());
            if (lastAttempt(attempt))
                e.meaning += QStringLiteral(" — счетчик не отвечает");
        } else {
            e.meaning = QStringLiteral("Заголовок опоздал: не уложился в %1 мс (%2)")
                            .arg(attempt.windowMs)
                            .arg(attemptText(attempt));
            if (lastAttempt(attempt))
                e.meaning += QStringLiteral(" — ответа нет");
        }
        return;
    }
    case LineEvent::Stray:
    case LineEvent::Echo: {
        ExchangeEntry& e = append(event, LineDirection::FromMeter);
        // Only the first kStrayBytesKept bytes are kept as hex and the rest are counted as "(+N)";
        // while a password was on the line, every kept byte is masked, since there is no header to
        // leave visible.
        const QByteArray kept = bytes.left(kStrayBytesKept);
        e.hex = maskedHex(kept, secretOnLine_ ? positionsFrom(kept, 0) : QList<int>{});
        if (bytes.size() > kept.size())
            e.hex += QStringLiteral(" … (+%1)").arg(bytes.size() - kept.size());
        e.meaning = event == LineEvent::Echo
                        ? QStringLiteral("Эхо запроса: %1 байт вне ответа (адаптер возвращает свои байты)").arg(bytes.size())
                        : QStringLiteral("Посторонние байты вне ответа: %1").arg(bytes.size());
        return;
    }
    }
}

QString ExchangeLog::timeText(std::int64_t timeMs)
{
    // Only the time of day, in local time to the millisecond, without the date.
    return QDateTime::fromMSecsSinceEpoch(timeMs).time().toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString ExchangeLog::directionText(LineDirection direction)
{
    switch (direction) {
    case LineDirection::ToMeter: return QStringLiteral("→ сч.");
    case LineDirection::FromMeter: return QStringLiteral("← сч.");
    case LineDirection::None: break;
    }
    return {};
}

QString ExchangeLog::lineText(const ExchangeEntry& e)
{
    // Fields are separated by tabs: full date and time, the direction or two spaces, the meaning,
    // and the hex only when there is any.
    const QString dir = directionText(e.direction);
    return QDateTime::fromMSecsSinceEpoch(e.timeMs).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz")) +
           QLatin1Char('\t') + (dir.isEmpty() ? QStringLiteral("  ") : dir) + QLatin1Char('\t') + e.meaning +
           (e.hex.isEmpty() ? QString() : QLatin1Char('\t') + e.hex);
}

QString ExchangeLog::text(std::int64_t savedAtMs) const
{
    // A header line with the save time and the entry count comes first, then one line per entry
    // from oldest to newest.
    QString out = QStringLiteral("Журнал обмена со счетчиками, сохранен ") +
                  QDateTime::fromMSecsSinceEpoch(savedAtMs).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) +
                  QStringLiteral(", записей: %1\n").arg(size());
    for (const ExchangeEntry& e : entries_)
        out += lineText(e) + QLatin1Char('\n');
    return out;
}

}  // namespace solvex
