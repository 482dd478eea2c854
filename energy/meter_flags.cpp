#include "energy/meter_flags.h"

namespace solvex {

namespace {
constexpr int kPenaltyWriteReplyPauseMs = 100;
}

QByteArray flagsWritePayload(std::uint8_t byte0, std::uint8_t byte1)
{
    QByteArray payload(8, '\0');
    payload[0] = static_cast<char>(byte0);
    payload[1] = static_cast<char>(byte1);
    return payload;
}

bool SetMeterFlag(MeterLink& link, std::uint8_t mask, bool on)
{
    link.request(Cmd::ReadFlags);
    link.CRCNew();
    link.pause(LinkTiming::IdentityAndFlagsPause);
    link.ReadCounter();
    if (!link.hasFreshReply() || link.replyPayload().size() < 2)
        return false;

    const auto byte0 = static_cast<std::uint8_t>(link.replyPayload()[0]);
    const auto byte1 = static_cast<std::uint8_t>(link.replyPayload()[1]);
    const std::uint8_t changed = on ? std::uint8_t(byte0 | mask) : std::uint8_t(byte0 & ~mask);

    link.request(Cmd::WriteFlags, flagsWritePayload(changed, byte1));
    link.CRCNew();
    if (mask == FlagMask::PenaltyTariff)
        link.pause(kPenaltyWriteReplyPauseMs);
    link.ReadCounter();
    return link.succeeded() && link.replyHeader().size() == kHeaderSize && link.replyHeader()[4] == 0 &&
           link.replyCommandEcho() == Cmd::WriteFlags.command && link.replySubEcho() == Cmd::WriteFlags.sub;
}

}  // namespace solvex
