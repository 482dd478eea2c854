// The meter commands of session control, as plain operations over the link.
#pragma once

namespace solvex {

class MeterLink;

// Pause between the restart command's reply and the parameters read.
inline constexpr int kRestartSettleMs = 1000;

// Sends the close-session command (0x02/0x10) to the current address and
// receives the reply. True when a reply arrived with status 0: only then
// has the meter closed the session. Silence, an abandoned request or a
// non-zero status give false; panel 2 already tells which.
bool closeMeterSession(MeterLink& link);

// Sends the restart command (0x02/0x11), receives the reply and lets the
// meter come back up for kRestartSettleMs. The caller re-reads the
// parameters afterwards whatever the reply was.
void restartMeter(MeterLink& link);

}  // namespace solvex
