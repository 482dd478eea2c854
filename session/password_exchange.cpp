/*
 * Sends the open-session request carrying a password and receives its reply with a loop of its
 * own. sendOpenSession keeps the request as the link's saved open-session request, sends it,
 * pauses, then hands over to ReadCounter_Passw. That function waits for a header plus two checksum
 * bytes and re-sends up to kPasswordAttempts times. Acceptance needs an answered header with
 * status 0 and both echo bytes equal to Cmd::OpenSession's.
 */
#include "session/password_exchange.h"

namespace solvex {

QByteArray openSessionPayload(std::uint64_t password)
{
    QByteArray payload;
    // The payload is the level byte followed by le64(password).
    payload.append(static_cast<char>(kPasswordAccessLevel));
    payload.append(le64(password));
    return payload;
}

OpenSessionResult sendOpenSession(MeterLink& link, std::uint64_t password)
{
    link.request(Cmd::OpenSession, openSessionPayload(password));
    link.setSavedOpenSessionRequest(link.currentRequest());
    OpenSessionResult result;
    if (!link.CRCNew()) {
        // Refused or stopped by the idle re-open: no meter heard the
        // password, so its silence says nothing about it.
        link.ReadCounter();
        result.reply = PasswordReply::NotSent;
        return result;
    }
    link.pause(LinkTiming::PasswordPause);
    result.reply = ReadCounter_Passw(link);
    result.accepted = result.reply == PasswordReply::Answered && link.replyStatus() == 0 &&
                      link.replyCommandEcho() == Cmd::OpenSession.command &&
                      link.replySubEcho() == Cmd::OpenSession.sub;
    return result;
}

PasswordReply ReadCounter_Passw(MeterLink& link)
{
    SerialFacility& port = link.port();
    // The repeat below sends another command through request(), which replaces the current
    // request. The open-session request is therefore kept here and restored with setRequest before
    // WriteCounter re-sends it.
    const QByteArray kept = link.currentRequest();

    for (int repeat = 0;;) {
        QByteArray header;
        // Each attempt waits kPasswordWindowMs plus the link's allowance.
        const int windowMs = kPasswordWindowMs + link.allowanceMs();
        if (link.readHeader(header, port.nowMs(), windowMs, 0, false) == MeterLink::HeaderRead::Complete) {
            std::uint8_t crc[2]{};
            bool cut = false;
            QByteArray got = header;
            // Exactly two checksum bytes follow the header. The reply carries no payload, so
            // storeReply gets an empty one.
            for (auto& b : crc) {
                if (!link.readReplyByte(b)) {
                    cut = true;
                    break;
                }
                got.append(static_cast<char>(b));
                port.sleepMs(LinkTiming::AfterPayloadByte);
            }
            if (cut) {
                link.logLine(LineEvent::Cut, got, {repeat + 1});
                link.showStatus(LinkText::Truncated);
                link.recordOutcome(ReceiveOutcome::Truncated);
                link.touchIdleClock();
                return PasswordReply::Cut;
            }
            link.storeReply(header, QByteArray());
            const std::uint16_t sum = crc16(header);
            // The checksum is compared high byte first: a sum of 0x1234 expects 0x12 then 0x34.
            const bool good = crc[0] == (sum >> 8) && crc[1] == (sum & 0xFF);
            link.logLine(good ? LineEvent::Reply : LineEvent::BadCrc, got, {repeat + 1});
            if (!good) {
                port.sleepMs(LinkTiming::AfterCrcMismatch);
                link.showStatus(LinkText::CrcError);
            }
            link.StatusControl(link.replyStatus());
            link.touchIdleClock();
            link.recordOutcome(good ? ReceiveOutcome::Replied : ReceiveOutcome::CrcMismatch);
            // A checksum mismatch still returns Answered; sendOpenSession then decides acceptance
            // from the stored status and echoes.
            return PasswordReply::Answered;
        }

        // A lost port is checked only after a header fails to arrive, and it ends the exchange
        // without further attempts.
        if (!port.deviceLostText().isEmpty()) {
            // The adapter is gone: no repeat can reach a meter, and the
            // silence says nothing about the password.
            link.recordOutcome(ReceiveOutcome::PortLost);
            return PasswordReply::Silent;
        }
        ++repeat;
        link.logLine(LineEvent::Silent, header, {repeat, kPasswordAttempts, windowMs});
        // With three attempts, the third silent window returns Silent, so the request is re-sent
        // at most twice.
        if (repeat >= kPasswordAttempts) {
            link.recordOutcome(ReceiveOutcome::NoAnswer);
            return PasswordReply::Silent;
        }
        // Take the factory number off the display, then ask again.
        link.request(Cmd::ShowFactoryNumber, QByteArray(1, '\0'));
        link.CRCNew();
        link.setRequest(kept);
        port.sleepMs(kPasswordRepeatPauseMs);
        link.showStatus(QString());
        link.discardStray();
        port.discardOutput();
        if (!link.WriteCounter(repeat)) {
            link.recordOutcome(ReceiveOutcome::Abandoned);
            // A failed re-send counts as NotSent, because no meter heard this attempt.
            return PasswordReply::NotSent;
        }
    }
}

}  // namespace solvex
