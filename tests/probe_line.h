// Test helpers for the energy, measurement and group tests.
//
// `ProbeLine` is a serial facility over a simulated line that lets a test
// look at the window in the middle of an operation: every pause the link
// makes goes through `onSleep` first, so a test sees a field's colour or a
// notice while the operation waits. `ScriptedLine` answers every request
// with bytes the test gives, for replies no simulated meter would send.
#pragma once

#include "link/frame.h"
#include "platform/serial_facility.h"
#include "sim/sim_line.h"

#include <QByteArray>
#include <QList>

#include <deque>
#include <functional>

namespace solvex::testing {

class ProbeLine : public SerialFacility {
public:
    explicit ProbeLine(sim::SimLine& line) : line_(line) {}

    // Called with each pause before it runs (1 ms pauses between request
    // bytes included).
    std::function<void(int ms)> onSleep;

    void setPortNumber(int n) override { line_.setPortNumber(n); }
    int portNumber() const override { return line_.portNumber(); }
    void setBaudRate(int b) override { line_.setBaudRate(b); }
    int baudRate() const override { return line_.baudRate(); }
    bool open(QString* e = nullptr) override { return line_.open(e); }
    void close() override { line_.close(); }
    bool isOpen() const override { return line_.isOpen(); }
    bool writeByte(std::uint8_t b) override { return line_.writeByte(b); }
    std::optional<std::uint8_t> readByte() override { return line_.readByte(); }
    void discardInput() override { line_.discardInput(); }
    void discardOutput() override { line_.discardOutput(); }
    std::int64_t nowMs() const override { return line_.nowMs(); }
    void sleepMs(int ms) override
    {
        if (onSleep)
            onSleep(ms);
        line_.sleepMs(ms);
    }
    bool waitForByte(std::int64_t deadline) override { return line_.waitForByte(deadline); }

private:
    sim::SimLine& line_;
};

// Answers each request with the next scripted reply (none: silence), in a
// clock of its own that only pauses and waits advance.
class ScriptedLine : public SerialFacility {
public:
    // Replies in order; an empty entry is silence.
    std::deque<QByteArray> replies;
    QList<QByteArray> requests;
    // Called with each pause before it runs.
    std::function<void(int ms)> onSleep;

    void setPortNumber(int) override {}
    int portNumber() const override { return 1; }
    void setBaudRate(int b) override { baud_ = b; }
    int baudRate() const override { return baud_; }
    bool open(QString* = nullptr) override { return open_ = true; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    bool writeByte(std::uint8_t b) override
    {
        writing_.append(char(b));
        // A whole frame is in once its header's length byte is covered.
        if (writing_.size() >= kHeaderSize &&
            writing_.size() == kHeaderSize + ReplyFrame::byteAt(writing_, 4) + kCrcSize) {
            requests.append(writing_);
            writing_.clear();
            if (!replies.empty()) {
                input_.append(replies.front());
                replies.pop_front();
            }
        }
        return true;
    }
    std::optional<std::uint8_t> readByte() override
    {
        if (input_.isEmpty())
            return std::nullopt;
        const auto b = static_cast<std::uint8_t>(input_.front());
        input_.remove(0, 1);
        return b;
    }
    void discardInput() override { input_.clear(); }
    void discardOutput() override { writing_.clear(); }
    std::int64_t nowMs() const override { return now_; }
    void sleepMs(int ms) override
    {
        if (onSleep)
            onSleep(ms);
        now_ += ms;
    }
    bool waitForByte(std::int64_t deadline) override
    {
        if (!input_.isEmpty())
            return true;
        if (deadline > now_)
            now_ = deadline;
        return false;
    }

private:
    QByteArray writing_;
    QByteArray input_;
    std::int64_t now_ = 0;
    int baud_ = 9600;
    bool open_ = true;
};

// A scripted line whose adapter vanishes as request number `vanishAt`
// (from 1) starts to go out: from then on nothing arrives and the facility
// reports the device as gone.
class VanishingLine : public ScriptedLine {
public:
    int vanishAt = 1;
    QString lost;
    bool writeByte(std::uint8_t b) override
    {
        if (lost.isEmpty() && requests.size() + 1 >= vanishAt)
            lost = QStringLiteral("Порт COM 1 (/dev/ttyUSB0): устройство отключено. ");
        return ScriptedLine::writeByte(b);
    }
    bool waitForByte(std::int64_t deadline) override { return lost.isEmpty() && ScriptedLine::waitForByte(deadline); }
    QString deviceLostText() const override { return lost; }
};

}  // namespace solvex::testing
