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
    if (result.written)
        return result;
    // A meter that answered, even in part, is there: read what it has. A
    // silent one would stay silent for the read as well.
    const ReceiveOutcome outcome = link.lastOutcome();
    result.uncertain = outcome == ReceiveOutcome::Truncated || outcome == ReceiveOutcome::LateHeader;
    if (!link.hasFreshReply() && !result.uncertain)
        return result;
    // Panel 2 keeps telling why the switch failed; the read-back would
    // replace it by its own "Ошибок нет ".
    QString why;
    switch (outcome) {
    case ReceiveOutcome::CrcMismatch: why = LinkText::CrcError; break;
    case ReceiveOutcome::Truncated: why = LinkText::Truncated; break;
    case ReceiveOutcome::LateHeader: why = LinkText::LateHeader; break;
    default: why = meterStatusText(link.replyStatus()); break;
    }
    result.flags = ReadMeterFlags(link);
    if (!why.isEmpty())
        link.showStatus(why);
    return result;
}

}  // namespace solvex
