#include "session/session_ops.h"

#include "link/meter_link.h"

namespace solvex {

bool closeMeterSession(MeterLink& link)
{
    link.request(Cmd::CloseSession);
    link.CRCNew();
    link.ReadCounter();
    // A checksum mismatch still carries the meter's status byte: the header
    // arrived whole, so its status is the meter's answer to this request.
    return link.hasFreshReply() && link.replyStatus() == 0;
}

void restartMeter(MeterLink& link)
{
    link.request(Cmd::RestartMeter);
    link.CRCNew();
    link.ReadCounter();
    link.pause(kRestartSettleMs);
}

}  // namespace solvex
