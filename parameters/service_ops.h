// Service commands of the parameters page: resetting the meter's errors and
// switching the seasonal clock change and the season.
#pragma once

#include "parameters/read_param.h"

#include <cstdint>
#include <optional>

namespace solvex {

class MeterLink;

// Reply of the error reset read this long after the request.
inline constexpr int kResetErrorsReplyPauseMs = 10;

// 0x03/0x05 to the current address; true when the meter answered status 0
// with a good checksum.
bool resetMeterErrors(MeterLink& link);

// Outcome of switching one flag of the clock group.
struct FlagSwitchResult {
    bool written = false;
    // After a switch the meter refused: the flags as it now has them (read
    // again). Empty after a success, after silence, or when the read-back
    // got no answer.
    std::optional<MeterFlags> flags;
    // The reply to the switch was cut off or came late: the meter may have
    // taken it. Without `flags` its setting is then unknown.
    bool uncertain = false;
};

// Sets (`on`) or clears the bit `mask` of flag byte 0 through SetMeterFlag
// (0x01 seasonal clock change allowed, 0x02 summer). When the meter answered
// without confirming (a refusal, a bad checksum, a reply cut off or late),
// the flags are read again, so the page shows what the meter has rather
// than what the operator asked for.
FlagSwitchResult switchClockFlag(MeterLink& link, std::uint8_t mask, bool on);

}  // namespace solvex
