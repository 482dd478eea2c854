// The energy page's exchanges: energy by tariff register, the tariff in
// force, the penalty tariff's 3-minute power limit and its flag.
//
// Every read returns an empty value when no good reply came (silence, a
// garbled checksum, an error status, or a payload too short for the value),
// so the page can show "not read" instead of a number from another reply.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace solvex {

class MeterLink;

// The energy page has displays for tariffs 0 to 5.
inline constexpr int kEnergyDisplays = 6;

// Payload of the energy-by-tariff reply (0x06/0x14): byte 0 not interpreted,
// then one BcdEnergy per register, tariff 0 first.
struct TariffEnergies {
    // Registers the reply holds: (payload length - 1) div 4, 0 for 0 or 1 bytes.
    int count = 0;
    // BcdEnergy texts ("000123.45") of tariffs 0 .. count - 1; an empty entry
    // for a value whose nibbles are not decimal digits.
    QList<std::optional<QString>> texts;
};

TariffEnergies decodeTariffEnergies(const QByteArray& payload);

// The limit write payload: the limit, 32-bit little-endian (20000 -> 20 4E 00 00).
QByteArray powerLimitPayload(std::uint32_t limit);

// 0x06/0x14 with the payload 0x01.
std::optional<TariffEnergies> ReadTariffEnergies(MeterLink& link);
// 0x06/0x13: payload byte 0, the number of the tariff in force.
std::optional<int> ReadCurrentTariff(MeterLink& link);
// 0x06/0x35: payload bytes 0-3, the 3-minute power limit.
std::optional<std::uint32_t> ReadPowerLimit(MeterLink& link);
// The flags read (0x06/0x07): whether the penalty tariff is in use (bit 0x10
// of byte 0).
std::optional<bool> ReadPenaltyTariff(MeterLink& link);
// 0x04/0x13 with the limit. True when the meter answered with status 0 and
// echoed 0x04 0x13.
bool WritePowerLimit(MeterLink& link, std::uint32_t limit);

// Everything the page read found.
struct EnergyPageReading {
    // The meter fell silent (no reply through every attempt) or the
    // link refused to send (the address is unknown): the reads
    // after that one were not sent, since each would wait as long for
    // nothing. Every value not read is empty.
    bool meterSilent = false;
    // The idle re-open found another meter and the window went on to open
    // it: nothing of this read is to be shown.
    bool abandoned = false;
    std::optional<TariffEnergies> energies;
    std::optional<int> currentTariff;
    std::optional<std::uint32_t> powerLimit;
    std::optional<bool> penaltyTariff;
};

// The page read: energies, tariff in force, power limit, flags, in that order.
EnergyPageReading ReadEnergyPage(MeterLink& link);

}  // namespace solvex
