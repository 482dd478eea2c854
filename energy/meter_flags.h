// The flag update shared by the energy page (penalty tariff) and the clock
// settings (seasonal change, season): read the flags, change one bit of
// byte 0, write both bytes back.
#pragma once

#include "link/meter_link.h"

#include <array>
#include <cstdint>
#include <optional>

namespace solvex {

namespace FlagMask {
inline constexpr std::uint8_t SeasonChange = 0x01;
inline constexpr std::uint8_t Summer = 0x02;
inline constexpr std::uint8_t PenaltyTariff = 0x10;
}  // namespace FlagMask

// Flag bytes 0 and 1 of the flags read (0x06/0x07).
using MeterFlagBytes = std::array<std::uint8_t, 2>;

// Sends the flags read, pauses 10 ms, receives. Empty unless a reply with a
// good checksum, status 0 and at least two payload bytes came: bytes that
// may be garbled are neither shown nor written back.
std::optional<MeterFlagBytes> ReadMeterFlags(MeterLink& link);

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
