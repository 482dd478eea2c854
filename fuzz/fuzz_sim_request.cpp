// The simulator's request parsing: any bytes from the tool's side of the
// line, at any pace, are assembled into frames and handled by the meters of
// the built-in lines; whatever the meters send back is a whole reply frame
// with a good checksum (no faults are set here).
//
// Input: byte 0 chooses the line (bit 0: meter A or the three-meter line,
// bit 1: 2400 or 9600 baud); then pairs (gap, byte): each byte ends `gap`
// ms after the one before.
#include "link/frame.h"
#include "sim/sim_bus.h"
#include "sim/sim_state.h"

#include <cstddef>
#include <cstdint>

using namespace solvex;
using namespace solvex::sim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QDateTime now(QDate(2026, 3, 16), QTime(10, 0), Qt::UTC);
    const std::uint8_t flags = size > 0 ? data[0] : 0;
    const auto line = presetLine(flags & 1 ? QStringLiteral("three") : QStringLiteral("a"), now);
    if (!line)
        __builtin_trap();
    SimBus bus(*line);
    const int baud = flags & 2 ? 2400 : 9600;
    double t = 0;
    for (std::size_t i = 1; i + 1 < size; i += 2) {
        t += data[i];
        for (const Transmission& reply : bus.receive(data[i + 1], t, baud)) {
            if (reply.bytes.size() > 8 + 255 + 2)
                __builtin_trap();
            // Replies that collided are garbled on purpose; a lone one is whole.
            if (bus.collisions() == 0 && !ReplyFrame::parse(reply.bytes))
                __builtin_trap();
        }
    }
    return 0;
}
