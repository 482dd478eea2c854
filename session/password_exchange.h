// The open-session exchange of the password dialog: the request with the
// password and its own receive, which takes a meter's silence as the refusal
// of a wrong password.
#pragma once

#include "link/meter_link.h"

#include <cstdint>

namespace solvex {

enum class PasswordReply {
    Silent,    // no header within three 500 ms attempts: a wrong password
    Answered,  // a header arrived; status and echo tell the rest
    Cut,       // the header arrived but the reply stopped before its checksum
    NotSent,   // the request never went out (see MeterLink::CRCNew)
};

// Access level asked for in the open-session request.
inline constexpr std::uint8_t kPasswordAccessLevel = 0x01;
inline constexpr int kPasswordWindowMs = 500;
inline constexpr int kPasswordAttempts = 3;
inline constexpr int kPasswordRepeatPauseMs = 200;

// Payload of the open-session request: level byte, password as 64-bit LE.
QByteArray openSessionPayload(std::uint64_t password);

struct OpenSessionResult {
    PasswordReply reply = PasswordReply::Silent;
    // Status 0 and echo 0x02 0x02: the meter accepted the password.
    bool accepted = false;
};

// Builds the open-session request for `password` to the current address,
// keeps it as the link's saved open-session request, sends it, pauses 50 ms
// and receives with ReadCounter_Passw.
OpenSessionResult sendOpenSession(MeterLink& link, std::uint64_t password);

// The receive of the open-session reply. Between attempts it sends the
// command that takes the factory number off the meter's display, then
// writes the open-session request again.
PasswordReply ReadCounter_Passw(MeterLink& link);

}  // namespace solvex
