#include "energy/energy_read.h"

#include "energy/bcd_energy.h"
#include "energy/meter_flags.h"
#include "link/meter_link.h"

namespace solvex {

namespace {

// The payload asked for by the energy read: active energy.
constexpr char kActiveEnergy = 0x01;

// Sends the request built on `link` and receives its reply. True when a reply
// with a good checksum and status 0 came.
bool exchange(MeterLink& link)
{
    link.CRCNew();
    link.ReadCounter();
    return link.succeeded();
}

}  // namespace

TariffEnergies decodeTariffEnergies(const QByteArray& payload)
{
    TariffEnergies out;
    out.count = payload.size() <= 1 ? 0 : int((payload.size() - 1) / kBcdEnergySize);
    for (int i = 0; i < out.count; ++i)
        out.texts.append(bcdEnergyText(payload, 1 + qsizetype(i) * kBcdEnergySize));
    return out;
}

QByteArray powerLimitPayload(std::uint32_t limit) { return le32(limit); }

std::optional<TariffEnergies> ReadTariffEnergies(MeterLink& link)
{
    link.request(Cmd::ReadEnergies, QByteArray(1, kActiveEnergy));
    if (!exchange(link))
        return std::nullopt;
    return decodeTariffEnergies(link.replyPayload());
}

std::optional<int> ReadCurrentTariff(MeterLink& link)
{
    link.request(Cmd::ReadCurrentTariff);
    if (!exchange(link) || link.replyPayload().isEmpty())
        return std::nullopt;
    return int(static_cast<std::uint8_t>(link.replyPayload()[0]));
}

std::optional<std::uint32_t> ReadPowerLimit(MeterLink& link)
{
    link.request(Cmd::ReadPowerLimit);
    if (!exchange(link))
        return std::nullopt;
    return readLe32(link.replyPayload(), 0);
}

std::optional<bool> ReadPenaltyTariff(MeterLink& link)
{
    const auto flags = ReadMeterFlags(link);
    if (!flags)
        return std::nullopt;
    return flags->penaltyTariff();
}

bool WritePowerLimit(MeterLink& link, std::uint32_t limit)
{
    link.request(Cmd::WritePowerLimit, powerLimitPayload(limit));
    link.CRCNew();
    link.ReadCounter();
    return link.confirmed(Cmd::WritePowerLimit);
}

EnergyPageReading ReadEnergyPage(MeterLink& link)
{
    EnergyPageReading out;
    auto abandoned = [&] {
        out.abandoned = link.lastOutcome() == ReceiveOutcome::Abandoned && link.otherMeterFound();
        return out.abandoned;
    };
    // A meter that has gone silent ends the read: the steps left would each
    // spend their attempts for nothing, and their fields stay not read.
    auto stopped = [&] {
        if (abandoned())
            return true;
        // Silence, or a request the link refused to send (the address is
        // unknown): the page is shown with what was read, panel 2 telling why.
        out.meterSilent = link.lineSilent();
        return out.meterSilent;
    };
    out.energies = ReadTariffEnergies(link);
    if (stopped())
        return out;
    out.currentTariff = ReadCurrentTariff(link);
    if (stopped())
        return out;
    out.powerLimit = ReadPowerLimit(link);
    if (stopped())
        return out;
    out.penaltyTariff = ReadPenaltyTariff(link);
    abandoned();
    return out;
}

}  // namespace solvex
