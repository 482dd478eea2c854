/*
 * Runs a serial line in virtual time. The tool's writes queue in output_, one byte at a time is on
 * the wire in sending_, and advanceTo moves the clock from one event to the next: it hands each
 * finished tool byte to the bus and files the bus's reply bytes in arrivals_ under the moment each
 * is received whole. Bytes that arrive move into input_, where readByte takes them. Time moves
 * only through advanceTo, which sleepMs and waitForByte call.
 */
#include "sim/sim_line.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace solvex::sim {

namespace {
// Infinity stands for "no event", so an idle line never has an event due.
constexpr LineMs kNever = std::numeric_limits<LineMs>::infinity();
}

SimLine::SimLine(SimBus& bus, LineMs startMs) : bus_(bus), now_(startMs) {}

void SimLine::setPortNumber(int number)
{
    // Changing the port of an open line closes and reopens it, which drops queued and received
    // bytes; if the reopen fails, the line stays closed.
    if (number == portNumber_)
        return;
    const bool wasOpen = open_;
    if (wasOpen)
        close();
    portNumber_ = number;
    if (wasOpen)
        open();
}

bool SimLine::open(QString* error)
{
    if (!openError_.isEmpty()) {
        if (error)
            *error = openError_;
        open_ = false;
        return false;
    }
    open_ = true;
    return true;
}

void SimLine::close()
{
    // A byte already on the wire finishes; nothing queued or received survives.
    open_ = false;
    output_.clear();
    input_.clear();
}

bool SimLine::writeByte(std::uint8_t byte)
{
    // A byte written while the line is closed, or while kSerialBufferSize bytes are already
    // queued, is counted in bytesRejected_ and lost.
    if (!open_ || output_.size() >= static_cast<std::size_t>(kSerialBufferSize)) {
        ++bytesRejected_;
        return false;
    }
    output_.push_back(byte);
    // On an idle line the byte starts at once, at the current virtual time; otherwise it waits
    // until advanceTo finishes the byte ahead of it.
    if (!sending_)
        startNextByte(now_);
    return true;
}

std::optional<std::uint8_t> SimLine::readByte()
{
    if (!open_ || input_.empty())
        return std::nullopt;
    const std::uint8_t byte = input_.front();
    input_.pop_front();
    return byte;
}

std::int64_t SimLine::nowMs() const
{
    // Floors the time, so 12.9 virtual ms reads as 12.
    return static_cast<std::int64_t>(std::floor(now_));
}

void SimLine::sleepMs(int ms)
{
    advanceTo(now_ + std::max(0, ms));
}

bool SimLine::waitForByte(std::int64_t deadlineMs)
{
    const LineMs deadline = static_cast<LineMs>(deadlineMs);
    // Steps one event at a time so that it stops at the first arrival rather than at the deadline;
    // when nothing is due by the deadline, the clock still moves to the deadline, but never back.
    while (input_.empty()) {
        const LineMs next = nextEventMs();
        if (next > deadline) {
            advanceTo(std::max(now_, deadline));
            break;
        }
        advanceTo(next);
    }
    return !input_.empty();
}

void SimLine::startNextByte(LineMs at)
{
    if (output_.empty()) {
        sending_.reset();
        return;
    }
    sending_ = output_.front();
    output_.pop_front();
    // The byte holds the line for one character time, and advanceTo starts the next byte at
    // exactly this end, so bytes queued together go out back to back.
    sendingEndMs_ = at + charTimeMs();
}

LineMs SimLine::nextEventMs() const
{
    const LineMs sendEnd = sending_ ? sendingEndMs_ : kNever;
    const LineMs arrival = arrivals_.empty() ? kNever : arrivals_.begin()->first;
    return std::min(sendEnd, arrival);
}

void SimLine::advanceTo(LineMs timeMs)
{
    for (;;) {
        const LineMs next = nextEventMs();
        if (next > timeMs)
            break;
        // max keeps the clock from going back when an event was filed before now_.
        now_ = std::max(now_, next);
        const LineMs arrival = arrivals_.empty() ? kNever : arrivals_.begin()->first;
        // On a tie the tool's byte is handled first, so the bus hears it and may file replies
        // before an arrival at the same moment is delivered.
        if (sending_ && sendingEndMs_ <= arrival) {
            // The tool's byte has been sent whole: the bus hears it now.
            const std::uint8_t byte = *sending_;
            const LineMs end = sendingEndMs_;
            sending_.reset();
            record(end, true, byte);
            // The echoed byte is filed in arrivals_ at its own end time, so this same loop
            // delivers it.
            if (echo_)
                arrivals_.emplace(end, byte);
            for (const Transmission& t : bus_.receive(byte, end, baud_))
                schedule(t);
            startNextByte(end);
        } else {
            const auto first = arrivals_.begin();
            record(first->first, false, first->second);
            // While the line is closed, arriving bytes are traced but thrown away; when the input
            // is full, they are counted as overrun.
            if (open_) {
                if (input_.size() < static_cast<std::size_t>(kSerialBufferSize))
                    input_.push_back(first->second);
                else
                    ++bytesOverrun_;
            }
            arrivals_.erase(first);
        }
    }
    now_ = std::max(now_, timeMs);
}

void SimLine::schedule(const Transmission& t)
{
    // Each byte is filed at the end of its character; a multimap keeps bytes with equal times in
    // the order they were inserted.
    for (qsizetype i = 0; i < t.bytes.size(); ++i)
        arrivals_.emplace(t.byteEndMs(i), static_cast<std::uint8_t>(t.bytes[i]));
}

void SimLine::injectNoise(const QByteArray& bytes, LineMs atMs)
{
    // Noise asked for in the past starts now instead.
    schedule(bus_.noise(bytes, std::max(atMs, now_), baud_));
}

void SimLine::record(LineMs at, bool fromTool, std::uint8_t byte)
{
    if (traceEnabled_)
        trace_.push_back({at, fromTool, byte});
}

bool SimLine::writeFrame(const QByteArray& frame)
{
    bool all = true;
    // writeByte comes first in the expression, so every byte is tried even after one has been
    // refused.
    for (char c : frame)
        all = writeByte(static_cast<std::uint8_t>(c)) && all;
    return all;
}

QByteArray SimLine::readAvailable()
{
    QByteArray out;
    while (const auto byte = readByte())
        out.append(static_cast<char>(*byte));
    return out;
}

QByteArray SimLine::transact(const QByteArray& frame, int waitMs)
{
    writeFrame(frame);
    sleepMs(waitMs);
    return readAvailable();
}

QString SimLine::traceText() const
{
    QString out;
    std::optional<bool> direction;
    LineMs last = 0;
    for (const TraceEntry& e : trace_) {
        // A new line for each change of direction or pause in the flow.
        if (!direction || *direction != e.fromTool || e.timeMs - last > 3 * charTimeMs()) {
            if (direction)
                out += QLatin1Char('\n');
            out += QStringLiteral("%1 %2").arg(e.timeMs, 10, 'f', 3).arg(e.fromTool ? QLatin1Char('>') : QLatin1Char('<'));
            direction = e.fromTool;
        }
        out += QStringLiteral(" %1").arg(uint(e.byte), 2, 16, QLatin1Char('0')).toUpper();
        last = e.timeMs;
    }
    return out;
}

}  // namespace solvex::sim
