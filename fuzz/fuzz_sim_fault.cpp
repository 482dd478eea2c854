// The simulator's --fault descriptions: any text is a fault or is refused
// with a message; a fault's text form reads back as the same fault, and a
// line with it set still serves a request.
#include "link/frame.h"
#include "sim/sim_bus.h"
#include "sim/sim_fault.h"
#include "sim/sim_state.h"

#include <cstddef>
#include <cstdint>

using namespace solvex;
using namespace solvex::sim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const std::optional<Fault> fault = Fault::parse(text, &error);
    if (!fault) {
        if (error.isEmpty())
            __builtin_trap();  // a refusal always says why
        return 0;
    }
    const std::optional<Fault> again = Fault::parse(fault->text());
    if (!again || !(*again == *fault))
        __builtin_trap();

    static const QDateTime now(QDate(2026, 3, 16), QTime(10, 0), Qt::UTC);
    static const MeterState meter = presetMeterA(now);
    SimBus bus;
    bus.addMeter(SimMeter(meter));
    bus.addFault(*fault);
    const QByteArray request = RequestFrame{meter.address, Cmd::ReadClock, {}}.finished();
    double t = 0;
    for (char c : request) {
        t += 1.2;
        (void)bus.receive(std::uint8_t(c), t, 9600);
    }
    return 0;
}
