#include "link/meter_link.h"

#include "platform/event_pump.h"

#include <cmath>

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
    request_ = RequestFrame{address_, command, payload}.bytes();
    requestToCurrentAddress_ = true;
}

void MeterLink::requestBroadcast(CommandCode command, const QByteArray& payload)
{
    request_ = RequestFrame{kBroadcastAddress, command, payload}.bytes();
    requestToCurrentAddress_ = false;
}

bool MeterLink::CRCNew()
{
    appendCrc(request_);
    if (reopenInProgress_)
        return true;

    savedRequest_ = request_;
    abandoned_ = false;

    // Called from an event handled while another exchange waits (a timer,
    // an assistive technology's press): the line belongs to that exchange.
    if (EventPump::insideWait()) {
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

    const std::int64_t idleMs = port_.nowMs() - lastExchangeMs_;
    if (accessLevel_ != 0 && autoCloseSeconds_ != 0 && idleMs > std::int64_t(autoCloseSeconds_) * 1000) {
        if (!ReOpenSeans()) {
            request_ = savedRequest_;
            abandoned_ = true;
            return false;
        }
    }

    request_ = savedRequest_;
    WriteCounter();
    return true;
}

void MeterLink::WriteCounter()
{
    // Whatever is still in the input (the tail of an over-long reply, line
    // noise) belongs to no request of ours: drop it so it cannot pass for
    // the header of the reply to this one.
    port_.discardInput();
    for (char b : std::as_const(request_)) {
        // A byte that cannot be queued is dropped; the meter then stays
        // silent and the receive reports it.
        port_.writeByte(static_cast<std::uint8_t>(b));
        port_.sleepMs(LinkTiming::AfterByteWritten);
    }
}

int MeterLink::replyGapMs() const
{
    return LinkTiming::ReplyGapBase +
           static_cast<int>(std::ceil(LinkTiming::ReplyGapChars * port_.charTimeMs()));
}

bool MeterLink::readReplyByte(std::uint8_t& byte)
{
    if (!port_.waitForByte(port_.nowMs() + replyGapMs()))
        return false;
    const auto got = port_.readByte();
    if (!got)
        return false;
    byte = *got;
    return true;
}

ReceiveOutcome MeterLink::ReadCounter()
{
    if (abandoned_) {
        // The request was never sent; report it as no answer without waiting.
        abandoned_ = false;
        noAnswer_ = true;
        lastOutcome_ = ReceiveOutcome::Abandoned;
        return lastOutcome_;
    }

    noAnswer_ = false;
    port_.sleepMs(LinkTiming::BeforeFirstRead);
    repeatCount_ = 0;
    lastExchangeMs_ = port_.nowMs();

    ReceiveOutcome outcome = ReceiveOutcome::NoAnswer;
    for (;;) {
        const std::int64_t start = port_.nowMs();
        const int window = repeatCount_ == 0 ? LinkTiming::FirstWindow : LinkTiming::RepeatWindow;
        const std::int64_t deadline = start + window;

        QByteArray header;
        bool silent = false;
        bool late = false;
        int emptyReads = 0;
        while (header.size() < kHeaderSize) {
            if (!port_.waitForByte(deadline)) {
                silent = true;
                break;
            }
            const auto got = port_.readByte();
            if (!got) {
                // The facility said a byte was ready and then gave none. Let
                // time pass so the window can end, and give up outright if
                // even that does not move the clock.
                if (++emptyReads > window) {
                    silent = true;
                    break;
                }
                port_.sleepMs(1);
                continue;
            }
            header.append(static_cast<char>(*got));
            if (port_.nowMs() - start < window) {
                port_.sleepMs(LinkTiming::AfterHeaderByte);
                status(QString());
            } else {
                late = true;
                break;
            }
        }

        if (silent || late) {
            ++repeatCount_;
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
            port_.discardInput();
            port_.discardOutput();
            WriteCounter();
            continue;
        }

        // Header complete: payload and checksum, each byte within the gap bound.
        const int pace = window == LinkTiming::RepeatWindow ? LinkTiming::AfterPayloadByteOnRepeat
                                                            : LinkTiming::AfterPayloadByte;
        const int length = static_cast<std::uint8_t>(header[4]);
        QByteArray rest;
        bool cut = false;
        for (int i = 0; i < length + kCrcSize; ++i) {
            std::uint8_t b = 0;
            if (!readReplyByte(b)) {
                cut = true;
                break;
            }
            rest.append(static_cast<char>(b));
            port_.sleepMs(pace);
        }
        if (cut) {
            status(LinkText::Truncated);
            outcome = ReceiveOutcome::Truncated;
            break;
        }

        storeReply(header, rest.left(length));

        const std::uint16_t crc = crc16(replyHeader_ + replyPayload_);
        StatusControl(replyStatus());
        if (std::uint8_t(rest[length]) != (crc >> 8) || std::uint8_t(rest[length + 1]) != (crc & 0xFF)) {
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
    return outcome;
}

void MeterLink::storeReply(const QByteArray& header, const QByteArray& payload)
{
    replyHeader_ = header;
    replyPayload_ = payload;
}

void MeterLink::recordOutcome(ReceiveOutcome outcome)
{
    lastOutcome_ = outcome;
    noAnswer_ = outcome != ReceiveOutcome::Replied && outcome != ReceiveOutcome::CrcMismatch;
}

void MeterLink::StatusControl(std::uint8_t statusByte)
{
    const QString text = meterStatusText(statusByte);
    if (!text.isEmpty())
        status(text);
}

bool MeterLink::ReOpenSeans()
{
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
        if (meterChangedHandler)
            meterChangedHandler();
        return false;
    }

    if (!savedOpenRequest_.isEmpty()) {
        request_ = savedOpenRequest_;
        CRCNew();
        WriteCounter();
        ReadCounter();
    }
    reopenInProgress_ = false;
    return true;
}

}  // namespace solvex
