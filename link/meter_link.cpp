#include "link/meter_link.h"

#include "platform/event_pump.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace solvex {

QString meterStatusText(std::uint8_t status)
{
    switch (status) {
    case 0: return QStringLiteral("Ошибок нет ");
    case 1: return QStringLiteral("Команда не поддерживается ");
    case 2: return QStringLiteral("Недопустимый параметр команды ");
    case 3: return QStringLiteral("Выполнение сейчас команды не возможно ");
    case 4: return QStringLiteral("Недостаточный уровень доступа ");
    default: return {};
    }
}

MeterLink::MeterLink(SerialFacility& port) : port_(port) {}

void MeterLink::status(const QString& text)
{
    if (statusSink)
        statusSink(text);
}

void MeterLink::request(CommandCode command, const QByteArray& payload)
{
    if (EventPump::insideWait())
        return;
    request_ = RequestFrame{address_, command, payload}.bytes();
    requestToCurrentAddress_ = true;
}

void MeterLink::requestBroadcast(CommandCode command, const QByteArray& payload)
{
    if (EventPump::insideWait())
        return;
    request_ = RequestFrame{kBroadcastAddress, command, payload}.bytes();
    requestToCurrentAddress_ = false;
}

void MeterLink::setRequest(const QByteArray& frame, bool toCurrentAddress)
{
    if (EventPump::insideWait())
        return;
    request_ = frame;
    requestToCurrentAddress_ = toCurrentAddress;
}

bool MeterLink::CRCNew(ReplyExpected reply)
{
    if (EventPump::insideWait())
        return false;
    appendCrc(request_);
    if (reopenInProgress_)
        return true;

    savedRequest_ = request_;
    abandoned_ = false;
    otherMeterFound_ = false;

    // The adapter is gone: nothing can be sent until the port is opened again.
    if (!port_.deviceLostText().isEmpty()) {
        abandoned_ = true;
        return false;
    }

    // A request built for the current address while that address is unknown
    // (the link check failed) is never sent: it would reach whatever meter
    // listens at the stale address bytes.
    if (!addressKnown_ && requestToCurrentAddress_) {
        abandoned_ = true;
        status(LinkText::NoAddress);
        return false;
    }

    // A broadcast that no meter answers needs no session: it goes out even
    // when the session has idled out, whatever a re-open would find.
    const std::int64_t idleMs = port_.nowMs() - lastExchangeMs_;
    if (reply == ReplyExpected::Yes && accessLevel_ != 0 && autoCloseSeconds_ != 0 &&
        idleMs > std::int64_t(autoCloseSeconds_) * 1000) {
        const bool toCurrentAddress = requestToCurrentAddress_;
        const bool reopened = ReOpenSeans();
        requestToCurrentAddress_ = toCurrentAddress;
        if (!reopened) {
            request_ = savedRequest_;
            abandoned_ = true;
            return false;
        }
    }

    request_ = savedRequest_;
    WriteCounter();
    return true;
}

void MeterLink::discardStray()
{
    if (exchangeLog) {
        QByteArray stray;
        while (stray.size() < 4096) {
            const auto b = port_.readByte();
            if (!b)
                break;
            stray.append(static_cast<char>(*b));
        }
        if (!stray.isEmpty())
            exchangeLog->record(LineEvent::Stray, stray);
    }
    port_.discardInput();
}

bool MeterLink::WriteCounter(int repeat)
{
    if (EventPump::insideWait())
        return false;
    // The same refusal as in CRCNew, for the paths that write on their own
    // (the password dialog's repeats, the idle re-open).
    if (!addressKnown_ && requestToCurrentAddress_) {
        status(LinkText::NoAddress);
        return false;
    }
    // Whatever is still in the input (the tail of an over-long reply, line
    // noise) belongs to no request of ours: drop it so it cannot pass for
    // the header of the reply to this one.
    discardStray();
    AttemptInfo info{repeat};
    info.allowanceMs = allowanceMs();
    logLine(LineEvent::Request, request_, info);
    written_ = request_;
    echoPossible_ = true;
    for (char b : std::as_const(request_)) {
        // A byte that cannot be queued is dropped; the meter then stays
        // silent and the receive reports it.
        port_.writeByte(static_cast<std::uint8_t>(b));
        port_.sleepMs(LinkTiming::AfterByteWritten);
    }
    return true;
}

int MeterLink::allowanceMs() const { return std::clamp(port_.replyAllowanceMs(), 0, LinkTiming::MaxAllowance); }

int MeterLink::replyGapMs() const
{
    // A gateway may hold the rest of a reply back for its own delay (a TCP
    // segment that comes late): its allowance widens the gap bound too.
    return LinkTiming::ReplyGapBase +
           static_cast<int>(std::ceil(LinkTiming::ReplyGapChars * port_.charTimeMs())) + allowanceMs();
}

int MeterLink::wholeReplyBoundMs(int payloadLength, int paceMs) const
{
    const double perByte = port_.charTimeMs() + paceMs + byteGapMs_;
    return static_cast<int>(std::ceil((payloadLength + kCrcSize) * perByte)) + replyGapMs();
}

bool MeterLink::readReplyByte(std::uint8_t& byte, std::int64_t notAfterMs)
{
    if (!port_.waitForByte(std::min(port_.nowMs() + replyGapMs(), notAfterMs)))
        return false;
    const auto got = port_.readByte();
    if (!got)
        return false;
    byte = *got;
    return true;
}

MeterLink::HeaderRead MeterLink::readHeader(QByteArray& header, std::int64_t startMs, int windowMs, int paceMs,
                                            bool lateEnds)
{
    header.clear();
    const std::int64_t deadline = startMs + windowMs;
    // A facility that says a byte is ready and then gives none gets a
    // millisecond per try, and no more tries than the window has milliseconds.
    const std::int64_t emptyBudget = std::max<std::int64_t>(1, deadline - port_.nowMs());
    std::int64_t emptyReads = 0;

    // Times at which header bytes were taken from the port, not yet paced.
    std::vector<std::int64_t> unpaced;
    // When the next byte may be read: the end of the last byte's pause.
    std::optional<std::int64_t> nextReadAt;
    const auto sleepUntil = [this](std::int64_t t) {
        const std::int64_t now = port_.nowMs();
        if (t > now)
            port_.sleepMs(static_cast<int>(t - now));
    };
    // Paces the bytes taken so far as a one-by-one read would have: each
    // read no earlier than the previous byte's pause ended, judged late by
    // that time, then followed by its own pause. False when one was late.
    const auto pace = [&]() {
        for (const std::int64_t readAt : unpaced) {
            const std::int64_t t = nextReadAt ? std::max(readAt, *nextReadAt) : readAt;
            if (lateEnds && t - startMs >= windowMs) {
                sleepUntil(t);
                unpaced.clear();
                return false;
            }
            nextReadAt = t + paceMs;
            if (paceMs > 0) {
                sleepUntil(*nextReadAt);
                status(QString());
            }
        }
        unpaced.clear();
        return true;
    };

    bool maybeEcho = echoPossible_;
    while (header.size() < kHeaderSize) {
        if (!port_.waitForByte(deadline)) {
            // Bytes held as a possible echo were the start of a reply after all.
            return pace() ? HeaderRead::Silent : HeaderRead::Late;
        }
        const auto got = port_.readByte();
        if (!got) {
            if (++emptyReads > emptyBudget)
                return pace() ? HeaderRead::Silent : HeaderRead::Late;
            port_.sleepMs(1);
            continue;
        }
        header.append(static_cast<char>(*got));
        unpaced.push_back(port_.nowMs());

        if (maybeEcho) {
            const qsizetype at = header.size() - 1;
            if (at < written_.size() && *got == std::uint8_t(written_[at])) {
                if (header.size() < LinkTiming::EchoPrefix)
                    continue;  // may still be our own request: decide on more bytes
                // Our own request: take the rest of it off the line as it
                // arrives and start the header again.
                QByteArray echo = header;
                header.clear();
                unpaced.clear();
                maybeEcho = echoPossible_ = false;
                for (qsizetype i = LinkTiming::EchoPrefix; i < written_.size(); ++i) {
                    std::uint8_t b = 0;
                    if (!readReplyByte(b))
                        break;  // the echo stopped short
                    if (b != std::uint8_t(written_[i])) {
                        header.append(static_cast<char>(b));  // not the echo after all
                        unpaced.push_back(port_.nowMs());
                        break;
                    }
                    echo.append(static_cast<char>(b));
                }
                logLine(LineEvent::Echo, echo);
                if (header.isEmpty())
                    continue;
            }
            // The meter's reply: the echo comes before it or not at all.
            maybeEcho = echoPossible_ = false;
        }
        if (!pace())
            return HeaderRead::Late;
    }
    return HeaderRead::Complete;
}

ReceiveOutcome MeterLink::ReadCounter()
{
    if (EventPump::insideWait())
        return ReceiveOutcome::Abandoned;
    if (abandoned_) {
        // The request was never sent; report it as no answer without waiting.
        abandoned_ = false;
        logLine(LineEvent::NotSent, request_);
        recordOutcome(ReceiveOutcome::Abandoned);
        return lastOutcome_;
    }

    noAnswer_ = false;
    port_.sleepMs(LinkTiming::BeforeFirstRead);
    repeatCount_ = 0;
    lastExchangeMs_ = port_.nowMs();

    ReceiveOutcome outcome = ReceiveOutcome::NoAnswer;
    for (;;) {
        const std::int64_t start = port_.nowMs();
        const int baseWindow = repeatCount_ == 0 ? LinkTiming::FirstWindow : LinkTiming::RepeatWindow;
        // A line behind a gateway gets the gateway's allowance on top of the
        // meter's window; a local port keeps the exact window.
        const int window = baseWindow + allowanceMs();

        QByteArray header;
        const HeaderRead read = readHeader(header, start, window, LinkTiming::AfterHeaderByte, true);
        const bool silent = read == HeaderRead::Silent;
        const bool late = read == HeaderRead::Late;

        // Silence on a line behind a gateway may be the network's: the
        // facility checks its path before the meter is blamed.
        if (silent && port_.deviceLostText().isEmpty())
            port_.checkPathAfterSilence();
        if ((silent || late) && !port_.deviceLostText().isEmpty())
            break;  // no repeat can reach a meter: reported as the lost port below
        if (silent || late) {
            ++repeatCount_;
            logLine(silent ? LineEvent::Silent : LineEvent::LateHeader, header,
                    {repeatCount_, silent ? LinkTiming::SilentAttempts : LinkTiming::LateAttempts, window});
            if (silent && repeatCount_ >= LinkTiming::SilentAttempts) {
                status(LinkText::NoAnswer);
                outcome = ReceiveOutcome::NoAnswer;
                break;
            }
            if (late && repeatCount_ >= LinkTiming::LateAttempts) {
                // Headers that keep coming late are no usable answer either.
                status(LinkText::LateHeader);
                outcome = ReceiveOutcome::LateHeader;
                break;
            }
            port_.sleepMs(LinkTiming::BeforeRepeat);
            if (repeatTraceSink)
                repeatTraceSink(repeatCount_);
            discardStray();
            port_.discardOutput();
            WriteCounter(repeatCount_);
            continue;
        }

        // Header complete: payload and checksum, each byte within the gap bound.
        const int pace = baseWindow == LinkTiming::RepeatWindow ? LinkTiming::AfterPayloadByteOnRepeat
                                                            : LinkTiming::AfterPayloadByte;
        const int length = static_cast<std::uint8_t>(header[4]);
        // The whole rest is bounded too: a device that sends each byte just
        // inside the gap bound cannot hold the receive for minutes.
        const std::int64_t restDeadline = port_.nowMs() + wholeReplyBoundMs(length, pace);
        QByteArray rest;
        bool cut = false;
        for (int i = 0; i < length + kCrcSize; ++i) {
            std::uint8_t b = 0;
            if (!readReplyByte(b, restDeadline)) {
                cut = true;
                break;
            }
            rest.append(static_cast<char>(b));
            port_.sleepMs(pace);
        }
        if (cut) {
            logLine(LineEvent::Cut, header + rest, {repeatCount_ + 1});
            status(LinkText::Truncated);
            outcome = ReceiveOutcome::Truncated;
            break;
        }

        storeReply(header, rest.left(length));

        const std::uint16_t crc = crc16(replyHeader_ + replyPayload_);
        const bool crcGood = std::uint8_t(rest[length]) == (crc >> 8) && std::uint8_t(rest[length + 1]) == (crc & 0xFF);
        logLine(crcGood ? LineEvent::Reply : LineEvent::BadCrc, header + rest, {repeatCount_ + 1});
        StatusControl(replyStatus());
        if (!crcGood) {
            port_.sleepMs(LinkTiming::AfterCrcMismatch);
            status(LinkText::CrcError);
            outcome = ReceiveOutcome::CrcMismatch;
        } else {
            outcome = ReceiveOutcome::Replied;
        }
        break;
    }

    recordOutcome(outcome);
    lastExchangeMs_ = port_.nowMs();
    return lastOutcome_;
}

void MeterLink::storeReply(const QByteArray& header, const QByteArray& payload)
{
    replyHeader_ = header;
    replyPayload_ = payload;
}

void MeterLink::recordOutcome(ReceiveOutcome outcome)
{
    // Whatever else went wrong, a vanished device is the true cause.
    const QString lost = port_.deviceLostText();
    if (outcome != ReceiveOutcome::Replied && outcome != ReceiveOutcome::CrcMismatch && !lost.isEmpty()) {
        outcome = ReceiveOutcome::PortLost;
        status(lost);
        if (portLostSink)
            portLostSink(lost);
    }
    lastOutcome_ = outcome;
    noAnswer_ = outcome != ReceiveOutcome::Replied && outcome != ReceiveOutcome::CrcMismatch;
}

QString MeterLink::stopCauseText() const
{
    if (lastOutcome_ == ReceiveOutcome::PortLost || !port_.deviceLostText().isEmpty()) {
        QString text = port_.deviceLostText().trimmed();
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        return text;
    }
    if (lastOutcome_ == ReceiveOutcome::Abandoned && !addressKnown_ && requestToCurrentAddress_)
        return QStringLiteral("Адрес счетчика неизвестен, нужна проверка обмена");
    // The port list's refresh closes the port: the request never left.
    if (!port_.isOpen())
        return QStringLiteral("Порт COM %1 закрыт, нужна проверка обмена").arg(port_.portNumber());
    return QStringLiteral("Счетчик не отвечает");
}

QString MeterLink::failureText() const
{
    switch (lastOutcome_) {
    case ReceiveOutcome::Replied: {
        // A good reply with status 0 that the caller still could not use
        // (another command's echo, too short a payload).
        if (replyStatus() == 0)
            return QStringLiteral("Ответ счетчика не подходит к запросу");
        const QString text = meterStatusText(replyStatus()).trimmed();
        return QStringLiteral("Счетчик отказал (%1)")
            .arg(text.isEmpty() ? QStringLiteral("код %1").arg(replyStatus()) : text);
    }
    case ReceiveOutcome::CrcMismatch: return QStringLiteral("Ошибка CRC в ответе счетчика");
    case ReceiveOutcome::LateHeader: return QStringLiteral("Ответ счетчика запаздывает");
    case ReceiveOutcome::Truncated: return QStringLiteral("Ответ счетчика оборван");
    case ReceiveOutcome::NoAnswer:
    case ReceiveOutcome::Abandoned:
    case ReceiveOutcome::PortLost: break;
    }
    return stopCauseText();
}

void MeterLink::StatusControl(std::uint8_t statusByte)
{
    const QString text = meterStatusText(statusByte);
    if (!text.isEmpty())
        status(text);
}

bool MeterLink::ReOpenSeans()
{
    if (sharedLine_)
        return reOpenOnSharedLine();
    reopenInProgress_ = true;

    requestBroadcast(Cmd::ReadFactoryNumber);
    CRCNew();
    WriteCounter();
    ReadCounter();
    if (!hasFreshReply()) {
        // Nobody answered: there is no factory number to compare, so the
        // triggering operation stops here with the no-answer message shown.
        reopenInProgress_ = false;
        return false;
    }

    const std::uint32_t factory = readLe32(replyPayload_, 0).value_or(0);
    if (factoryNumberSink)
        factoryNumberSink(factory);

    if (factory != sessionFactoryNumber_) {
        reopenInProgress_ = false;
        otherMeterFound_ = true;
        if (meterChangedHandler)
            meterChangedHandler();
        return false;
    }

    if (!savedOpenRequest_.isEmpty()) {
        // The meter has just named itself by the session's factory number:
        // the saved request goes to the address that meter accepted the
        // password at, even while a parameters read is relearning it.
        request_ = savedOpenRequest_;
        CRCNew();
        WriteCounter();
        ReadCounter();
    }
    reopenInProgress_ = false;
    return true;
}

bool MeterLink::reOpenOnSharedLine()
{
    // Without the session's factory number no meter can be asked for:
    // nothing is sent, and the operation stops as for a silent meter.
    if (sessionFactoryNumber_ == 0)
        return false;
    reopenInProgress_ = true;
    // The same request as "Узнать": 0x03/0x0F with the factory number; only
    // that meter answers, with its network address.
    requestBroadcast(Cmd::FindAddressByFactory, le32(sessionFactoryNumber_));
    CRCNew();
    WriteCounter();
    ReadCounter();
    const std::optional<Address> found =
        succeeded() ? addressFromPayload(replyPayload_) : std::nullopt;
    if (!found) {
        // Nobody answered to the number, or the reply was damaged (replies
        // colliding on a shared line) or no address: the address is nobody's,
        // and the triggering operation stops as for a silent meter.
        reopenInProgress_ = false;
        return false;
    }
    setCurrentAddress(*found);
    if (!savedOpenRequest_.isEmpty()) {
        // The password again, at the address the meter answered with.
        QByteArray open = savedOpenRequest_;
        for (int i = 0; i < int(found->size()) && i < open.size(); ++i)
            open[i] = char((*found)[i]);
        savedOpenRequest_ = open;
        request_ = open;
        CRCNew();
        WriteCounter();
        ReadCounter();
    }
    reopenInProgress_ = false;
    return true;
}

}  // namespace solvex
