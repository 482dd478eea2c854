/*
 * Simulates the shared serial line between the tool and several meters. receive assembles frames
 * byte by byte, using timing and the length byte, logs each frame with its CRC result, and hands
 * good ones to dispatch. dispatch lets the addressed meters, or all of them on broadcast, answer
 * after their pause. It passes each reply through the configured faults, then merges overlapping
 * replies in collide. Fault counters and the random generator are bus state kept across calls, so
 * results depend on the order of requests.
 */
#include "sim/sim_bus.h"

#include <algorithm>
#include <map>

namespace solvex::sim {

namespace {
// Milliseconds per character: 9600 baud gives 10000/9600 ≈ 1.04 ms, and a zero or negative speed
// falls back to 9600.
double charTimeMs(int baud) { return 10000.0 / (baud > 0 ? baud : 9600); }
}  // namespace

SimBus::SimBus(const LineState& state)
    : faults_(state.faults),
      lineBaud_(state.baud),
      frameGapMs_(state.frameGapMs),
      replyDelayMs_(state.replyDelayMs),
      random_(state.seed)
{
    for (const MeterState& meter : state.meters)
        meters_.emplace_back(meter);
}

SimMeter* SimBus::meterByFactoryNumber(std::uint32_t factoryNumber)
{
    for (SimMeter& meter : meters_)
        if (meter.factoryNumber() == factoryNumber)
            return &meter;
    return nullptr;
}

SimMeter* SimBus::meterByAddress(const Address& address)
{
    for (SimMeter& meter : meters_)
        if (meter.address() == address)
            return &meter;
    return nullptr;
}

void SimBus::clearLog()
{
    requests_.clear();
    requestsSeen_ = 0;
    badFrames_ = 0;
    collisions_ = 0;
}

std::vector<Transmission> SimBus::receive(std::uint8_t byte, LineMs atMs, int toolBaud)
{
    std::vector<Transmission> out;
    const double charMs = charTimeMs(toolBaud);
    // A receiver set to another speed samples the wrong bits: what it
    // takes in is garbage, so no frame will pass its checksum.
    if (lineBaud_ != 0 && toolBaud != lineBaud_)
        byte = 0x00;
    // A pause longer than the frame gap starts a new frame. With 1.04 ms characters, a 5 ms gap,
    // the last byte at 100 ms and this one at 110 ms, 8.96 ms of silence drops the partial frame.
    if (atMs - charMs - lastByteMs_ > frameGapMs_)
        partial_.clear();
    lastByteMs_ = atMs;
    partial_.append(static_cast<char>(byte));
    if (partial_.size() < 5)
        return out;
    // Byte 4 gives the count of bytes between header and CRC: a value of 3 completes the frame at
    // kHeaderSize + 3 + kCrcSize bytes, and nothing is checked before that.
    const qsizetype expected = kHeaderSize + static_cast<std::uint8_t>(partial_[4]) + kCrcSize;
    if (partial_.size() < expected)
        return out;

    const QByteArray frame = partial_;
    partial_.clear();
    const std::uint16_t crc = crc16(frame.constData(), frame.size() - kCrcSize);
    RequestRecord record{atMs, frame,
                         static_cast<std::uint8_t>(frame[expected - 2]) == (crc >> 8) &&
                             static_cast<std::uint8_t>(frame[expected - 1]) == (crc & 0xFF)};
    ++requestsSeen_;
    requests_.push_back(record);
    // Trimmed in batches: with a limit of 1000 the log grows to 2000, and at 2001 entries keeps
    // the last 1000; requestsSeen_ keeps counting regardless.
    if (logLimit_ > 0 && static_cast<int>(requests_.size()) > 2 * logLimit_)
        requests_.erase(requests_.begin(), requests_.end() - logLimit_);
    if (onRequest)
        onRequest(record);
    if (!record.crcOk) {
        ++badFrames_;
        return out;
    }
    dispatch(frame, atMs, lineBaud_ != 0 ? lineBaud_ : toolBaud, out);
    return out;
}

void SimBus::dispatch(const QByteArray& frame, LineMs atMs, int baud, std::vector<Transmission>& out)
{
    Address to{};
    for (int i = 0; i < 4; ++i)
        to[i] = static_cast<std::uint8_t>(frame[i]);
    const bool broadcast = to == kBroadcastAddress;
    const CommandCode command{static_cast<std::uint8_t>(frame[6]), static_cast<std::uint8_t>(frame[7])};
    const double charMs = charTimeMs(baud);

    std::vector<Transmission> replies;
    for (SimMeter& meter : meters_) {
        if (!broadcast && meter.address() != to)
            continue;
        const auto reply = meter.handle(frame, atMs);
        if (!reply)
            continue;
        // A bus-wide reply delay, when set, overrides each meter's own answer pause.
        const double delay = replyDelayMs_ ? *replyDelayMs_ : meter.state().answerPauseMs;
        Transmission t{atMs + delay, *reply, charMs, charMs};
        // The end is noted from the reply before faults, so the faults below do not change what
        // the meter records.
        meter.noteReplyEnd(t.endMs());
        if (applyFaults(t, command, meter.factoryNumber()))
            replies.push_back(std::move(t));
    }
    for (Transmission& t : collide(std::move(replies), collisions_))
        out.push_back(std::move(t));
}

bool SimBus::applyFaults(Transmission& reply, CommandCode command, std::uint32_t factoryNumber)
{
    auto consume = [](Fault& fault) {
        if (fault.count > 0)
            --fault.count;
    };
    // A fault that lets matching replies through first counts this one off
    // and leaves it alone.
    std::vector<bool> acting(faults_.size(), false);
    for (std::size_t i = 0; i < faults_.size(); ++i) {
        Fault& fault = faults_[i];
        if (!fault.matches(command, factoryNumber))
            continue;
        if (fault.skip > 0)
            --fault.skip;
        else
            acting[i] = true;
    }
    for (std::size_t i = 0; i < faults_.size(); ++i) {
        // An acting Silence drops the reply outright; only that fault is counted off, and the
        // other acting faults keep their counts.
        if (acting[i] && faults_[i].kind == Fault::Kind::Silence) {
            consume(faults_[i]);
            return false;
        }
    }
    for (std::size_t i = 0; i < faults_.size(); ++i) {
        Fault& fault = faults_[i];
        if (!acting[i] || fault.kind == Fault::Kind::Silence)
            continue;
        // The remaining acting faults apply in list order, each counted off, so a Cut to 3 bytes
        // before a BadCrc inverts the third byte.
        consume(fault);
        QByteArray& bytes = reply.bytes;
        switch (fault.kind) {
        case Fault::Kind::Status:
            if (const auto parsed = ReplyFrame::parse(bytes)) {
                const auto address = addressFromPayload(parsed->header).value_or(Address{});
                bytes = ReplyFrame::make(address, fault.status, {parsed->commandEcho(), parsed->subEcho()},
                                         parsed->payload);
            }
            break;
        case Fault::Kind::Short:
            // A meter that sends less than its list: the frame is good,
            // only the payload ends early.
            if (const auto parsed = ReplyFrame::parse(bytes)) {
                const auto address = addressFromPayload(parsed->header).value_or(Address{});
                QByteArray payload = parsed->payload;
                // A 10-byte payload with bytes 4 keeps 6; a count above the length leaves the
                // payload empty.
                payload.chop(std::clamp<qsizetype>(fault.bytes, 0, payload.size()));
                bytes = ReplyFrame::make(address, parsed->status(), {parsed->commandEcho(), parsed->subEcho()},
                                         payload);
            }
            break;
        case Fault::Kind::BadCrc:
            if (!bytes.isEmpty())
                bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 0xFF);
            break;
        case Fault::Kind::Cut:
            bytes.truncate(std::max(0, fault.bytes));
            break;
        case Fault::Kind::Lose: {
            // The lost bytes were on the line all the same: the rest arrive
            // when they would have.
            const int lost = std::clamp(fault.bytes, 0, static_cast<int>(bytes.size()));
            // Losing 3 bytes at a 1.04 ms pace moves the start 3.125 ms later.
            reply.startMs += lost * reply.paceMs;
            bytes.remove(0, lost);
            break;
        }
        case Fault::Kind::Noise: {
            const QByteArray extra = fault.noise.isEmpty() ? randomBytes(fault.randomNoise) : fault.noise;
            // randomNoise random bytes are used only when no fixed noise is given; the insert
            // point is clamped into the reply.
            bytes.insert(std::clamp<qsizetype>(fault.noiseAt, 0, bytes.size()), extra);
            break;
        }
        case Fault::Kind::Late:
            reply.startMs += fault.delayMs;
            break;
        case Fault::Kind::Slow:
            reply.paceMs = std::max(reply.charMs, fault.paceMs);
            break;
        case Fault::Kind::Silence:
            break;
        }
    }
    // An empty reply, for example after a Cut to 0 bytes, is dropped as if silent.
    return !reply.bytes.isEmpty();
}

QByteArray SimBus::randomBytes(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        // splitmix64: small, fast and the same on every platform.
        std::uint64_t z = (random_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        out.append(static_cast<char>((z ^ (z >> 31)) & 0xFF));
    }
    return out;
}

Transmission SimBus::noise(const QByteArray& bytes, LineMs atMs, int baud, int randomCount)
{
    const double charMs = charTimeMs(lineBaud_ != 0 ? lineBaud_ : baud);
    return Transmission{atMs, bytes.isEmpty() ? randomBytes(randomCount) : bytes, charMs, charMs};
}

std::vector<Transmission> SimBus::collide(std::vector<Transmission> replies, int& collisions)
{
    // Sorted by start so overlaps are found in one sweep. Groups chain: a reply starting before
    // the group's latest end joins it.
    std::sort(replies.begin(), replies.end(),
              [](const Transmission& a, const Transmission& b) { return a.startMs < b.startMs; });
    std::vector<Transmission> out;
    std::size_t i = 0;
    while (i < replies.size()) {
        std::size_t j = i + 1;
        LineMs groupEnd = replies[i].endMs();
        while (j < replies.size() && replies[j].startMs < groupEnd) {
            groupEnd = std::max(groupEnd, replies[j].endMs());
            ++j;
        }
        if (j == i + 1) {
            out.push_back(std::move(replies[i]));
            i = j;
            continue;
        }
        // Several drivers on the line at once: where they overlap, a low
        // bit from any of them wins, so the receiver reads the AND of the
        // bytes that share a character slot.
        ++collisions;
        const Transmission& first = replies[i];
        std::map<long long, std::uint8_t> cells;
        for (std::size_t k = i; k < j; ++k) {
            const Transmission& t = replies[k];
            for (qsizetype b = 0; b < t.bytes.size(); ++b) {
                // Slots count the first reply's character times: a byte starting 2.1 ms after it,
                // at 1.04 ms per character, falls in slot 2.
                const long long slot = std::llround((t.byteStartMs(b) - first.startMs) / first.charMs);
                auto [it, fresh] = cells.try_emplace(slot, 0xFF);
                it->second &= static_cast<std::uint8_t>(t.bytes[b]);
            }
        }
        // The merged transmission is paced at the first reply's character time, so a Slow pace on
        // any member is lost.
        Transmission merged{first.startMs, {}, first.charMs, first.charMs};
        const long long last = cells.rbegin()->first;
        for (long long s = 0; s <= last; ++s) {
            const auto found = cells.find(s);
            // Slots no reply covers read as 0xFF. For example, 0x0F in slot 0, plus 0xF0 and 0x3C
            // in slot 1, give 0x0F, 0x30.
            merged.bytes.append(static_cast<char>(found == cells.end() ? 0xFF : found->second));
        }
        out.push_back(std::move(merged));
        i = j;
    }
    return out;
}

}  // namespace solvex::sim
