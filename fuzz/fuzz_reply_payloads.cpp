// Reply frames and every payload decoder, on bytes from the line.
//
// The input is taken whole as a reply frame, and as the payload each decoder
// reads; decoders must never read past it and texts must stay well formed.
#include "energy/bcd_energy.h"
#include "energy/energy_read.h"
#include "energy/meter_flags.h"
#include "link/frame.h"
#include "measurements/measurements_read.h"
#include "parameters/read_param.h"

#include <cstddef>
#include <cstdint>

using namespace solvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const auto reply = ReplyFrame::parse(bytes)) {
        (void)reply->crcMatches();
        (void)reply->status();
    }

    (void)decodeFirmware(bytes);
    (void)decodeMaxFrameLength(bytes);
    (void)decodeTiming(bytes);
    const TariffEnergies energies = decodeTariffEnergies(bytes);
    if (energies.texts.size() != energies.count)
        __builtin_trap();
    for (qsizetype offset = 0; offset <= bytes.size(); offset += 4) {
        (void)bcdEnergyText(bytes, offset);
        (void)bcdEnergyDisplay(bytes, offset);
    }
    (void)decodeFlags(bytes);
    const PhaseQuantities all{true, true, true, true};
    if (const auto phase = decodePhaseReading(bytes)) {
        (void)singlePhaseTexts(*phase, all);
        (void)threePhaseTexts(*phase, all);
    }
    (void)decodeFreqTemp(bytes);

    if (const auto clock = MeterClock::fromBytes(bytes)) {
        (void)clock->timeText();
        (void)clock->dateText();
        (void)clock->msecsOfDay();
        (void)weekdaySuffix(clock->weekday);
    }
    (void)shortDateText(bytes);
    (void)addressFromPayload(bytes);
    for (qsizetype i = 0; i < bytes.size() && i < 16; ++i) {
        (void)readLe16(bytes, i);
        (void)readLe32(bytes, i);
        (void)readLe64(bytes, i);
        (void)bcdText(std::uint8_t(bytes[i]));
    }
    return 0;
}
