// The flag update shared by the energy page (penalty tariff) and the clock
// settings (seasonal change, season): read the flags, change one bit of
// byte 0, write both bytes back.
#pragma once

#include "link/meter_link.h"

#include <cstdint>

namespace solvex {

namespace FlagMask {
inline constexpr std::uint8_t SeasonChange = 0x01;
inline constexpr std::uint8_t Summer = 0x02;
inline constexpr std::uint8_t PenaltyTariff = 0x10;
}  // namespace FlagMask

// The flags write payload: new byte 0, byte 1 as read, six zero bytes.
QByteArray flagsWritePayload(std::uint8_t byte0, std::uint8_t byte1);

// Sets (`on`) or clears the bits of `mask` in flag byte 0. The flags are
// read first (reply 10 ms after the request); when that read brings no
// fresh reply of at least two bytes nothing is written, since writing back
// an unknown byte would change the meter's other settings. The write's
// reply is read 100 ms after the request for the penalty tariff and with
// the link's usual timing otherwise. True when the meter confirmed the
// write (length 0, status 0, echo 0x05 0x06).
bool SetMeterFlag(MeterLink& link, std::uint8_t mask, bool on);

}  // namespace solvex
