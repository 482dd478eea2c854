// The flag update shared by the energy page (penalty tariff) and the clock
// settings (seasonal change, season): read the flags, change one bit of
// byte 0, write both bytes back.
#pragma once

#include "link/meter_link.h"

#include <cstdint>
#include <optional>

namespace solvex {

namespace FlagMask {
inline constexpr std::uint8_t SeasonChange = 0x01;
inline constexpr std::uint8_t Summer = 0x02;
inline constexpr std::uint8_t PenaltyTariff = 0x10;
}  // namespace FlagMask

// Flag bytes 0 and 1 of the flags read (0x06/0x07); byte 1 is not
// interpreted, only written back as read.
struct MeterFlags {
    std::uint8_t byte0 = 0;
    std::uint8_t byte1 = 0;
    bool seasonChangeAllowed() const { return byte0 & FlagMask::SeasonChange; }
    bool summer() const { return byte0 & FlagMask::Summer; }
    bool penaltyTariff() const { return byte0 & FlagMask::PenaltyTariff; }
};

// The flags from a reply payload; empty for an empty payload (a missing
// byte 1 reads as 0).
std::optional<MeterFlags> decodeFlags(const QByteArray& payload);

// Sends the flags read, pauses 10 ms, receives. The flags of any reply that
// came, as the parameters page shows them; empty without a fresh reply.
std::optional<MeterFlags> ReadFlag(MeterLink& link);

// The same read, for callers that act on the flags: empty unless the reply
// had a good checksum, status 0 and both bytes, so bytes that may be
// garbled are neither shown as a state nor written back.
std::optional<MeterFlags> ReadMeterFlags(MeterLink& link);

// The flags write payload: new byte 0, byte 1 as read, six zero bytes.
QByteArray flagsWritePayload(std::uint8_t byte0, std::uint8_t byte1);

// Sets (`on`) or clears the bits of `mask` in flag byte 0. The flags are
// read first (`ReadMeterFlags`); when that read brings no usable reply
// nothing is written, since writing back an unknown byte would change the
// meter's other settings. The write's
// reply is read 100 ms after the request for the penalty tariff and with
// the link's usual timing otherwise. True when the meter confirmed the
// write (length 0, status 0, echo 0x05 0x06).
bool SetMeterFlag(MeterLink& link, std::uint8_t mask, bool on);

}  // namespace solvex
