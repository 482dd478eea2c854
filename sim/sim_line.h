// A serial line in virtual time: the tool's serial facility wired to a bus
// of simulated meters in the same process.
//
// Time stands still until the tool sleeps or waits; then the line runs
// every event due by the new time in order: the tool's queued bytes go out
// one character time apart, each reaches the bus when its character ends,
// and the meters' replies arrive byte by byte at their own pace. An hour of
// protocol time costs only the events in it, so long scenarios run in
// milliseconds and every run is the same.
#pragma once

#include "platform/serial_facility.h"
#include "sim/sim_bus.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace solvex::sim {

class SimLine : public SerialFacility {
public:
    // The line starts at `startMs` on its virtual clock; the bus must outlive it.
    explicit SimLine(SimBus& bus, LineMs startMs = 0);

    // ---- SerialFacility ----
    void setPortNumber(int number) override;
    int portNumber() const override { return portNumber_; }
    void setBaudRate(int baud) override { baud_ = baud; }
    int baudRate() const override { return baud_; }
    bool open(QString* error = nullptr) override;
    void close() override;
    bool isOpen() const override { return open_; }
    bool writeByte(std::uint8_t byte) override;
    std::optional<std::uint8_t> readByte() override;
    void discardInput() override { input_.clear(); }
    void discardOutput() override { output_.clear(); }
    std::int64_t nowMs() const override;
    void sleepMs(int ms) override;
    bool waitForByte(std::int64_t deadlineMs) override;

    // ---- the simulation ----
    SimBus& bus() { return bus_; }
    const SimBus& bus() const { return bus_; }
    // When not empty, open() fails with this message (a port held elsewhere).
    void setOpenError(const QString& message) { openError_ = message; }
    // A two-wire adapter that hears its own transmission: each byte the
    // tool sends also arrives in its input.
    void setEcho(bool echo) { echo_ = echo; }
    // Noise from the meters' side arriving from `atMs` on (at the line speed).
    void injectNoise(const QByteArray& bytes, LineMs atMs);
    // The exact virtual time, and running the line up to a time.
    LineMs now() const { return now_; }
    void advanceTo(LineMs timeMs);

    // ---- conveniences for tests ----
    // Queues a whole frame; false when a byte could not be queued.
    bool writeFrame(const QByteArray& frame);
    // Every byte that has arrived, taken out of the input.
    QByteArray readAvailable();
    // Writes `frame`, lets `waitMs` pass and returns every byte that arrived.
    QByteArray transact(const QByteArray& frame, int waitMs = 1000);
    int queuedOutput() const { return static_cast<int>(output_.size()); }

    // ---- trace ----
    struct TraceEntry {
        LineMs timeMs;      // end of the byte's character
        bool fromTool;      // true: tool -> meters; false: meters -> tool
        std::uint8_t byte;
    };
    const std::vector<TraceEntry>& trace() const { return trace_; }
    void clearTrace() { trace_.clear(); }
    void setTraceEnabled(bool enabled) { traceEnabled_ = enabled; }
    // One line per run of bytes in one direction: "  123.456 > 00 00 ..." .
    QString traceText() const;

    int bytesRejected() const { return bytesRejected_; }  // writeByte() refused
    int bytesOverrun() const { return bytesOverrun_; }    // lost to a full input buffer

private:
    void startNextByte(LineMs at);
    void schedule(const Transmission& t);
    LineMs nextEventMs() const;
    void record(LineMs at, bool fromTool, std::uint8_t byte);

    SimBus& bus_;
    LineMs now_;
    int portNumber_ = 1;
    int baud_ = 9600;
    bool open_ = false;
    bool echo_ = false;
    QString openError_;

    std::deque<std::uint8_t> output_;               // queued, not yet on the wire
    std::optional<std::uint8_t> sending_;           // on the wire until sendingEndMs_
    LineMs sendingEndMs_ = 0;
    std::multimap<LineMs, std::uint8_t> arrivals_;  // meter bytes still on their way
    std::deque<std::uint8_t> input_;                // arrived, not yet read

    std::vector<TraceEntry> trace_;
    bool traceEnabled_ = true;
    int bytesRejected_ = 0;
    int bytesOverrun_ = 0;
};

}  // namespace solvex::sim
