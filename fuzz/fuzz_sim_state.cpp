// The simulator's JSON line state: any document loads or is refused with a
// message naming the key, and a loaded line can be served.
#include "sim/sim_bus.h"
#include "sim/sim_state.h"

#include <cstddef>
#include <cstdint>

using namespace solvex::sim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    static const QDateTime now(QDate(2026, 3, 16), QTime(10, 0), Qt::UTC);
    QString error;
    const auto line = lineStateFromJson(bytes, now, &error);
    if (!line) {
        if (error.isEmpty())
            __builtin_trap();
        return 0;
    }
    for (const auto& meter : line->meters)
        if (!meter.clock.isValid())
            __builtin_trap();
    SimBus bus(*line);
    (void)bus;
    return 0;
}
