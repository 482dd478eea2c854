// MeterLink: the request/reply engine between the tool and the meters.
//
// A caller builds a request (`request` or `setRequest`), finishes and sends
// it with `CRCNew`, optionally pauses through `pause`, receives with
// `ReadCounter`, then tests `noAnswer()` and decodes `replyPayload()`.
// Every wait goes through the serial facility, so the link runs in real time
// on a port and in virtual time on the simulated line. No widget is known
// here: status texts, the repeat trace and the factory number read during an
// idle re-open go out through sinks that the window binds.
#pragma once

#include "link/exchange_log.h"
#include "link/frame.h"
#include "platform/serial_facility.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>

namespace solvex {

// Status byte of a reply and its panel text.
enum class MeterStatusCode : std::uint8_t {
    NoError = 0,
    NotSupported = 1,
    BadParameter = 2,
    NotPossibleNow = 3,
    AccessDenied = 4,
};

// Panel 2 text of a status byte; empty for status bytes outside 0..4.
QString meterStatusText(std::uint8_t status);

// How the last receive ended. `Replied` and `CrcMismatch` carry a fresh
// payload; every other outcome leaves the previous payload in place and sets
// the no-answer flag, so a caller that stops on silence stops on them too.
enum class ReceiveOutcome {
    Replied,      // whole reply, checksum good
    CrcMismatch,  // whole reply, checksum bad (payload still handed over)
    NoAnswer,     // silence through every attempt
    LateHeader,   // the header came late on every allowed attempt
    Truncated,    // the meter stopped in the middle of the reply
    Abandoned,    // the request was never sent (refused, or the idle re-open stopped it)
    PortLost,     // the port's device vanished (adapter pulled out); the port is closed
};

// Whether a meter answers the request being sent. Broadcasts that no meter
// answers (the group commands) need no session, so they skip the idle re-open.
enum class ReplyExpected { Yes, No };

namespace LinkText {
inline const QString NoAnswer = QStringLiteral("Счетчик НЕ отвечает! ");
inline const QString CrcError = QStringLiteral("Ошибка CRC! ");
inline const QString LateHeader = QStringLiteral("Ответ счетчика запаздывает! ");
inline const QString Truncated = QStringLiteral("Ответ счетчика оборван! ");
inline const QString NoAddress = QStringLiteral("Адрес счетчика неизвестен! Нужна проверка обмена ");
}  // namespace LinkText

// The exchange timing, in milliseconds.
namespace LinkTiming {
inline constexpr int AfterByteWritten = 1;
inline constexpr int BeforeFirstRead = 80;
inline constexpr int FirstWindow = 300;
inline constexpr int RepeatWindow = 600;
inline constexpr int AfterHeaderByte = 5;
inline constexpr int AfterPayloadByte = 5;
inline constexpr int AfterPayloadByteOnRepeat = 100;
inline constexpr int BeforeRepeat = 500;
inline constexpr int AfterCrcMismatch = 2000;
// Attempt limits of one receive.
inline constexpr int SilentAttempts = 3;
inline constexpr int LateAttempts = 5;
// Pauses that callers make between sending and receiving.
inline constexpr int IdentityAndFlagsPause = 10;
inline constexpr int PasswordPause = 50;
// Bound on the wait for each payload or checksum byte once the header is
// in: a meter sends its reply as one burst, so a longer gap means it has
// stopped. 200 ms covers USB adapters' latency and scheduling; ten
// character times add room at the slow speeds.
inline constexpr int ReplyGapBase = 200;
inline constexpr int ReplyGapChars = 10;
// Тр1 (the meter's pause between reply bytes) assumed before the meter has
// reported it, and the most a reported value counts for in the bound on a
// whole reply, which stays bounded whatever a meter reports.
inline constexpr int AssumedByteGap = 20;
inline constexpr int MaxByteGap = 100;
// Most a gateway's allowance may add to the windows and bounds.
inline constexpr int MaxAllowance = 5000;
// Bytes that tell a request coming back from the adapter from a reply.
inline constexpr int EchoPrefix = 6;
}  // namespace LinkTiming

class MeterLink {
public:
    explicit MeterLink(SerialFacility& port);

    SerialFacility& port() { return port_; }

    // ---- sinks bound by the window ----
    // Panel 2 of the status bar.
    std::function<void(const QString&)> statusSink;
    // Each repeat appends its number to the firmware-version field.
    std::function<void(int repeat)> repeatTraceSink;
    // The factory number read during an idle re-open, for the factory-number
    // fields of the parameters and group pages.
    std::function<void(std::uint32_t)> factoryNumberSink;
    // Another meter was found on the line during an idle re-open: start the
    // open-session operation as if "Открыть" had been pressed.
    std::function<void()> meterChangedHandler;
    // The port's device vanished: the facility has closed the port, and the
    // window shows it closed. Called with the facility's message, which is
    // also in panel 2.
    std::function<void(const QString&)> portLostSink;

    // ---- the exchange log ----
    // When set, every request written, every end of an attempt and every
    // stray byte thrown away is recorded there; the log outlives the link.
    ExchangeLog* exchangeLog = nullptr;
    void logLine(LineEvent event, const QByteArray& bytes, AttemptInfo attempt = {}) {
        if (exchangeLog)
            exchangeLog->record(event, bytes, attempt);
    }
    // Throws away whatever waits in the input, recording it as stray bytes.
    void discardStray();

    // ---- building a request ----
    // Builds a request to the current address (control byte chosen by command).
    void request(CommandCode command, const QByteArray& payload = {});
    // Builds a request to the broadcast address 00 00 00 00.
    void requestBroadcast(CommandCode command, const QByteArray& payload = {});
    // Takes a ready frame without checksum (the saved open-session request).
    void setRequest(const QByteArray& frame, bool toCurrentAddress = true);
    // The request being built or sent, checksum included once sent.
    const QByteArray& currentRequest() const { return request_; }

    // Building, sending and receiving all do nothing when called from an
    // event handled while another exchange waits (a timer, an assistive
    // technology's press): the line and the request belong to that exchange.
    // Such a CRCNew returns false and such a ReadCounter returns `Abandoned`
    // without touching the link's state.
    //
    // Finishes the request (appends the checksum), runs the idle check and
    // sends it. False when the request was not sent: it was refused (the
    // address is unknown, or another exchange is waiting), the idle re-open
    // found another meter, or its factory-number read got no answer. A
    // following `ReadCounter` then returns at once as `Abandoned`.
    // `ReplyExpected::No` sends without the idle check.
    bool CRCNew(ReplyExpected reply = ReplyExpected::Yes);
    // Writes the request byte by byte with a 1 ms pause after each byte.
    // A request to the current address while that address is unknown is
    // not written (false), whichever path asks for it. `repeat` (the number
    // of the repeat, 0 for the first write) is for the exchange log only.
    bool WriteCounter(int repeat = 0);
    // Receives and checks the reply to the request just sent.
    ReceiveOutcome ReadCounter();
    // Shows a reply's status text in panel 2 (nothing for unknown codes).
    void StatusControl(std::uint8_t status);
    // The idle re-open; true when the triggering request may go out.
    bool ReOpenSeans();
    // The idle re-open on a shared line: the session's meter found by its
    // factory number, then the password again at the address it gave.
    bool reOpenOnSharedLine();

    // A pause between sending and receiving, on the facility's clock.
    void pause(int ms) { port_.sleepMs(ms); }

    // ---- the last reply ----
    const QByteArray& replyHeader() const { return replyHeader_; }
    const QByteArray& replyPayload() const { return replyPayload_; }
    std::uint8_t replyStatus() const { return ReplyFrame::byteAt(replyHeader_, 5); }
    std::uint8_t replyCommandEcho() const { return ReplyFrame::byteAt(replyHeader_, 6); }
    std::uint8_t replySubEcho() const { return ReplyFrame::byteAt(replyHeader_, 7); }
    bool noAnswer() const { return noAnswer_; }
    ReceiveOutcome lastOutcome() const { return lastOutcome_; }
    // True when the last receive delivered a reply (checksum good or not).
    bool hasFreshReply() const {
        return lastOutcome_ == ReceiveOutcome::Replied || lastOutcome_ == ReceiveOutcome::CrcMismatch;
    }
    // A write succeeded: a reply with a good checksum and status 0.
    bool succeeded() const { return lastOutcome_ == ReceiveOutcome::Replied && replyStatus() == 0; }
    // Succeeded, and the reply names `command` back: the meter took the request.
    bool confirmed(CommandCode command) const
    {
        return succeeded() && replyCommandEcho() == command.command && replySubEcho() == command.sub;
    }
    int repeatCount() const { return repeatCount_; }
    // The meter is not there: silence through every attempt, or the request
    // never went out. A long sequence stops on this; a checksum error, a
    // late or cut reply or a refusal status means the meter is there.
    bool lineSilent() const {
        return lastOutcome_ == ReceiveOutcome::NoAnswer || lastOutcome_ == ReceiveOutcome::Abandoned ||
               lastOutcome_ == ReceiveOutcome::PortLost;
    }
    // Why a sequence stopped on lineSilent(), as a sentence without a final
    // stop: the vanished device named by its port, the unknown address, or
    // the meter's silence.
    QString stopCauseText() const;
    // Why the last exchange did not succeed, as a sentence without a final
    // stop: stopCauseText() for a request that got nothing, otherwise the
    // checksum error, the late or cut reply, the meter's refusal status, or a
    // good reply the caller could not use.
    QString failureText() const;
    // The last request was not sent because the idle re-open found another
    // meter on the line: the window opens that meter next, and nothing of the
    // interrupted operation is to be shown. Cleared by the next request.
    bool otherMeterFound() const { return otherMeterFound_; }

    // For receives with their own policy (the password dialog's): store what
    // arrived and how the receive ended.
    void storeReply(const QByteArray& header, const QByteArray& payload);
    void recordOutcome(ReceiveOutcome outcome);
    void showStatus(const QString& text) { status(text); }
    // Waits for one reply byte within the gap bound, and not past
    // `notAfterMs`; false when none came.
    bool readReplyByte(std::uint8_t& byte, std::int64_t notAfterMs = std::numeric_limits<std::int64_t>::max());
    // Reads the eight header bytes of a reply into `header`; the header is
    // due within `windowMs` of `startMs`. After each byte that came within
    // the window the link pauses `paceMs` and clears panel 2 (neither when
    // `paceMs` is 0); with
    // `lateEnds`, a byte read after the window ends the read as Late.
    //
    // Adapters that hear themselves hand back the request before the reply:
    // the request just written, coming back, is recognised by its first six
    // bytes (address, length and a control byte 0x80/0xA0 where a reply has
    // a status of a few units) and skipped whole. Bytes that may still be
    // that echo are taken at once and paced afterwards as if read one by
    // one, so the meter's reply is timed exactly as without an echo.
    enum class HeaderRead { Complete, Silent, Late };
    HeaderRead readHeader(QByteArray& header, std::int64_t startMs, int windowMs, int paceMs, bool lateEnds);

    // ---- state shared with the session and parameters ----
    Address currentAddress() const { return address_; }
    // Another address is another meter: its pause between bytes is assumed
    // again until it is read from that meter.
    void setCurrentAddress(const Address& address)
    {
        if (address != address_)
            byteGapMs_ = LinkTiming::AssumedByteGap;
        address_ = address;
        addressKnown_ = true;
    }
    // Forgets the address (a failed link check inside the parameters read):
    // until the next link check, requests to the current address are refused.
    void forgetAddress() { addressKnown_ = false; }
    bool addressKnown() const { return addressKnown_; }

    int autoCloseSeconds() const { return autoCloseSeconds_; }     // Таз
    void setAutoCloseSeconds(int s) { autoCloseSeconds_ = s; }
    int answerPauseMs() const { return answerPauseMs_; }           // Тр2
    void setAnswerPauseMs(int ms) { answerPauseMs_ = ms; }
    // Тр1, the pause the meter may make between the bytes of its reply:
    // part of the bound on a whole reply. Assumed until read from the meter.
    int byteGapMs() const { return byteGapMs_; }
    void setByteGapMs(int ms) { byteGapMs_ = std::clamp(ms, 0, LinkTiming::MaxByteGap); }
    int accessLevel() const { return accessLevel_; }
    void setAccessLevel(int level) { accessLevel_ = level; }
    std::uint32_t sessionFactoryNumber() const { return sessionFactoryNumber_; }
    void setSessionFactoryNumber(std::uint32_t n) { sessionFactoryNumber_ = n; }
    // The session's meter shares its line with others (it was opened by its
    // factory number): the idle re-open asks the meter with the session's
    // factory number for its address instead of reading a factory number
    // from the broadcast address, which every meter of the line would answer.
    bool sharedLine() const { return sharedLine_; }
    void setSharedLine(bool shared) { sharedLine_ = shared; }
    // The open-session request (0x02/0x02) of the accepted password, without checksum.
    const QByteArray& savedOpenSessionRequest() const { return savedOpenRequest_; }
    void setSavedOpenSessionRequest(const QByteArray& frame) { savedOpenRequest_ = frame; }
    // Restarts the idle clock (the password dialog's own receive does this).
    void touchIdleClock() { lastExchangeMs_ = port_.nowMs(); }

    // The allowance the port's line adds to every reply window and to the gap
    // bound (a network gateway's delay); 0 on a local port.
    int allowanceMs() const;
    // Longest wait for one payload or checksum byte at the current speed.
    int replyGapMs() const;
    // Longest time the payload and checksum of a reply may take once its
    // header is in: every byte's time on the line at the current speed plus
    // the pause the link makes after it and the meter's Тр1 before the next
    // one, and one gap bound of margin.
    int wholeReplyBoundMs(int payloadLength, int paceMs) const;

private:
    void status(const QString& text);

    SerialFacility& port_;
    Address address_{};
    bool addressKnown_ = true;
    bool requestToCurrentAddress_ = true;
    QByteArray request_;
    // The frame last written, while its echo may still come back.
    QByteArray written_;
    bool echoPossible_ = false;
    QByteArray savedRequest_;
    QByteArray savedOpenRequest_;
    QByteArray replyHeader_;
    QByteArray replyPayload_;
    bool noAnswer_ = false;
    bool abandoned_ = false;
    bool reopenInProgress_ = false;
    bool otherMeterFound_ = false;
    ReceiveOutcome lastOutcome_ = ReceiveOutcome::NoAnswer;
    int repeatCount_ = 0;
    std::int64_t lastExchangeMs_ = 0;
    int autoCloseSeconds_ = 180;
    int answerPauseMs_ = 0;
    int byteGapMs_ = LinkTiming::AssumedByteGap;
    int accessLevel_ = 0;
    std::uint32_t sessionFactoryNumber_ = 0;
    bool sharedLine_ = false;
};

}  // namespace solvex
