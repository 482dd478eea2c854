#include "parameters/service_ops.h"

#include "energy/meter_flags.h"
#include "link/meter_link.h"

namespace solvex {

bool resetMeterErrors(MeterLink& link)
{
    link.request(Cmd::ResetErrors);
    link.CRCNew();
    link.pause(kResetErrorsReplyPauseMs);
    link.ReadCounter();
    return link.succeeded();
}

FlagSwitchResult switchClockFlag(MeterLink& link, std::uint8_t mask, bool on)
{
    FlagSwitchResult result;
    result.written = SetMeterFlag(link, mask, on);
    // A meter that answered but refused: read what it has. A silent one
    // would stay silent for the read as well.
    if (!result.written && link.hasFreshReply()) {
        // Panel 2 keeps telling why the switch failed; the read-back would
        // replace it by its own "Ошибок нет ".
        const QString why = link.lastOutcome() == ReceiveOutcome::CrcMismatch
                                ? LinkText::CrcError
                                : meterStatusText(link.replyStatus());
        result.flags = ReadFlag(link);
        if (!why.isEmpty())
            link.showStatus(why);
    }
    return result;
}

}  // namespace solvex
