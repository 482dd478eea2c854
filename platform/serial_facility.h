// The serial facility: the one door between the link and a serial line.
//
// It offers what the meter protocol needs of a port (a numbered port COMn,
// 2400/4800/9600 baud 8N1 without flow control, byte-wise queued writing,
// reading a byte without waiting, discarding buffers) and it owns time:
// sleeping, waiting for a byte until a deadline, and a steady millisecond
// clock. The same link code therefore runs on a real port in real time and
// on the simulated line in virtual time.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace solvex {

class OperationProgress;

inline constexpr int kSerialBufferSize = 4096;

class SerialFacility {
public:
    virtual ~SerialFacility();

    // Port number n of COMn. Changing it while open closes the port and
    // opens the new one.
    virtual void setPortNumber(int number) = 0;
    virtual int portNumber() const = 0;
    // 2400, 4800 or 9600; applied at once when the port is open.
    virtual void setBaudRate(int baud) = 0;
    virtual int baudRate() const = 0;

    // Opens the port; on failure returns false and, when `error` is given,
    // a message naming the port and what to check.
    virtual bool open(QString* error = nullptr) = 0;
    // The same, for an opening that may take a while (a connection to a
    // network gateway): it reports through `progress` and stops when the
    // operator cancels. A local port opens at once and reports nothing.
    virtual bool openWithProgress(OperationProgress& progress, QString* error = nullptr)
    {
        (void)progress;
        return open(error);
    }
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // When the device vanished while the port was open (a USB adapter pulled
    // out), the facility closes the port and says so here: a message naming
    // the port. Empty otherwise; the next successful open clears it.
    virtual QString deviceLostText() const { return {}; }

    // Queues one byte for transmission without waiting for the line.
    // False when the byte cannot be queued (port closed, buffer full).
    virtual bool writeByte(std::uint8_t byte) = 0;
    // A received byte, or nothing when none is available. Never waits.
    virtual std::optional<std::uint8_t> readByte() = 0;
    virtual void discardInput() = 0;
    virtual void discardOutput() = 0;

    // ---- time ----
    // Steady milliseconds; only differences are meaningful.
    virtual std::int64_t nowMs() const = 0;
    virtual void sleepMs(int ms) = 0;
    // Waits, without spinning, until a byte is available or the steady
    // clock reaches `deadlineMs`. True when a byte is available.
    virtual bool waitForByte(std::int64_t deadlineMs) = 0;

    // After a request met silence: a facility that can tell a dead path from
    // a silent meter (a network gateway) checks its path here and, when the
    // path is dead, closes the port and says so through `deviceLostText`.
    // A local port has nothing to check.
    virtual void checkPathAfterSilence() {}
    // Called when the facility notices by itself, between operations, that
    // its port is gone (a gateway closed an idle connection); the argument
    // is `deviceLostText`. Set by whoever shows the port's state.
    std::function<void(const QString&)> portLostNotice;

    // Extra time the line may add to every reply beyond the meter's own
    // timing, in milliseconds: 0 on a local port; a gateway's allowance for a
    // line reached through the network.
    virtual int replyAllowanceMs() const { return 0; }

    // Time one character (start bit, 8 data bits, stop bit) takes on the line.
    double charTimeMs() const { return 10000.0 / (baudRate() > 0 ? baudRate() : 9600); }
};

}  // namespace solvex
