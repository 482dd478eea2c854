// Reply frames and every payload decoder, on bytes from the line.
//
// The input is taken whole as a reply frame, and as the payload each decoder
// reads; decoders must never read past it and texts must stay well formed.
#include "energy/bcd_energy.h"
#include "energy/energy_read.h"
#include "energy/meter_flags.h"
#include "journals/journal_read.h"
#include "lcd/lcd_list.h"
#include "link/frame.h"
#include "measurements/measurements_read.h"
#include "parameters/read_param.h"
#include "tariff/tariff_model.h"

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

    // The tariff, LCD and journal pages' replies.
    (void)decodeMonthReply(bytes);
    (void)decodeHolidayReply(bytes);
    (void)decodeZoneReply(bytes);
    (void)decodeLcdList(bytes);
    (void)decodeJournalHeader(bytes);
    // Counts and record lengths as a meter's header might give them, taken
    // from the input's first bytes; more rows than records asked is a fault.
    const int count = bytes.isEmpty() ? 0 : std::uint8_t(bytes[0]);
    const int length = bytes.size() < 2 ? 0 : std::uint8_t(bytes[1]);
    if (decodePowerRecords(bytes, count, 1).size() > count)
        __builtin_trap();
    if (decodeEnergyRecords(bytes, count, length, 65000).size() > count)
        __builtin_trap();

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
