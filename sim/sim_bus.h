// A line of simulated meters: what happens on the meters' side of the wire.
//
// The bus is fed the tool's bytes one at a time with the moment each one's
// character ended. It assembles them into frames the way a meter's receiver
// does (a pause longer than the frame gap starts a new frame; a frame whose
// checksum is wrong is dropped), hands each frame to the meters it is
// addressed to and returns what the meters put on the line in reply: when
// it starts, its bytes and how they are paced. Replies that overlap in time
// collide and come out garbled. Faults set on the bus bend the replies on
// demand. The bus has no clock of its own: the virtual line (SimLine) and
// the pseudo-terminal server (PtyServer) drive it with their times.
#pragma once

#include "sim/sim_fault.h"
#include "sim/sim_meter.h"
#include "sim/sim_state.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace solvex::sim {

// Bytes the meters' side puts on the line.
struct Transmission {
    LineMs startMs = 0;  // start bit of the first byte
    QByteArray bytes;
    double paceMs = 0;   // from one byte's start to the next; the character time unless slowed
    double charMs = 0;   // one character (10 bits) at the line speed

    LineMs byteStartMs(qsizetype i) const { return startMs + static_cast<double>(i) * paceMs; }
    // The moment byte i has been received whole.
    LineMs byteEndMs(qsizetype i) const { return byteStartMs(i) + charMs; }
    LineMs endMs() const { return bytes.isEmpty() ? startMs : byteEndMs(bytes.size() - 1); }
};

// A whole frame the bus took in from the tool.
struct RequestRecord {
    LineMs timeMs = 0;   // end of its last byte
    QByteArray frame;
    bool crcOk = true;
};

class SimBus {
public:
    SimBus() = default;
    explicit SimBus(const LineState& state);

    // ---- the meters ----
    void addMeter(SimMeter meter) { meters_.push_back(std::move(meter)); }
    std::vector<SimMeter>& meters() { return meters_; }
    const std::vector<SimMeter>& meters() const { return meters_; }
    SimMeter* meterByFactoryNumber(std::uint32_t factoryNumber);
    SimMeter* meterByAddress(const Address& address);

    // ---- line settings ----
    // The meters' speed; 0 (the default) lets them follow the tool's speed.
    // A tool at another speed is heard as garbage and gets no answer.
    void setLineBaud(int baud) { lineBaud_ = baud; }
    int lineBaud() const { return lineBaud_; }
    void setFrameGapMs(double ms) { frameGapMs_ = ms; }
    double frameGapMs() const { return frameGapMs_; }
    // Time from a request's last byte to the reply's first; empty (the
    // default) makes each meter wait its own pause before answer (Тр2).
    void setReplyDelayMs(std::optional<double> ms) { replyDelayMs_ = ms; }
    std::optional<double> replyDelayMs() const { return replyDelayMs_; }
    void setSeed(std::uint64_t seed) { random_ = seed; }

    // ---- faults ----
    void addFault(const Fault& fault) { faults_.push_back(fault); }
    void clearFaults() { faults_.clear(); }
    const std::vector<Fault>& faults() const { return faults_; }

    // ---- traffic ----
    // One byte from the tool, its character ended at `atMs`, sent at `toolBaud`.
    // Returns the transmissions the meters start in answer (usually none
    // until a frame is complete).
    std::vector<Transmission> receive(std::uint8_t byte, LineMs atMs, int toolBaud);
    // Noise on the line starting at `atMs`: the given bytes, or `randomCount`
    // seeded random bytes when `bytes` is empty.
    Transmission noise(const QByteArray& bytes, LineMs atMs, int baud, int randomCount = 0);

    // ---- what the bus saw ----
    int requestsSeen() const { return requestsSeen_; }
    QByteArray lastRequest() const { return requests_.empty() ? QByteArray() : requests_.back().frame; }
    // The frames taken in, oldest first (with a limit, at least the newest `logLimit`).
    const std::vector<RequestRecord>& requests() const { return requests_; }
    int badFrames() const { return badFrames_; }
    int collisions() const { return collisions_; }
    void clearLog();
    // Bounds the kept frames for a long-running server; 0 (the default) keeps all.
    void setLogLimit(int frames) { logLimit_ = frames; }
    // Called for every frame taken in, good or bad (the program's --verbose).
    std::function<void(const RequestRecord&)> onRequest;

private:
    void dispatch(const QByteArray& frame, LineMs atMs, int baud, std::vector<Transmission>& out);
    // Applies the matching faults; false when the reply is silenced.
    bool applyFaults(Transmission& reply, CommandCode command, std::uint32_t factoryNumber);
    QByteArray randomBytes(int count);
    static std::vector<Transmission> collide(std::vector<Transmission> replies, int& collisions);

    std::vector<SimMeter> meters_;
    std::vector<Fault> faults_;
    int lineBaud_ = 0;
    double frameGapMs_ = 50;
    std::optional<double> replyDelayMs_;
    std::uint64_t random_ = 1;

    QByteArray partial_;
    LineMs lastByteMs_ = -1e18;
    std::vector<RequestRecord> requests_;
    int logLimit_ = 0;
    int requestsSeen_ = 0;
    int badFrames_ = 0;
    int collisions_ = 0;
};

}  // namespace solvex::sim
