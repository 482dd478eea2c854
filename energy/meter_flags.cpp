/*
 * Reads the meter's two flag bytes and rewrites one bit of byte 0. ReadFlag runs the flags
 * exchange and decodes any fresh reply. ReadMeterFlags accepts only a successful reply of at least
 * two bytes. SetMeterFlag writes back the bytes that ReadMeterFlags returned, so a flag write
 * always follows a good read on the same link.
 */
#include "energy/meter_flags.h"

namespace solvex {

namespace {
constexpr int kPenaltyWriteReplyPauseMs = 100;
}

QByteArray flagsWritePayload(std::uint8_t byte0, std::uint8_t byte1)
{
    // Bytes 2 to 7 stay zero: (0x13, 0x05) gives 13 05 00 00 00 00 00 00.
    QByteArray payload(8, '\0');
    payload[0] = static_cast<char>(byte0);
    payload[1] = static_cast<char>(byte1);
    return payload;
}

std::optional<MeterFlags> decodeFlags(const QByteArray& payload)
{
    if (payload.isEmpty())
        return std::nullopt;
    return MeterFlags{ReplyFrame::byteAt(payload, 0), ReplyFrame::byteAt(payload, 1)};
}

std::optional<MeterFlags> ReadFlag(MeterLink& link)
{
    link.request(Cmd::ReadFlags);
    link.CRCNew();
    link.pause(LinkTiming::IdentityAndFlagsPause);
    link.ReadCounter();
    if (!link.hasFreshReply())
        return std::nullopt;
    return decodeFlags(link.replyPayload());
}

std::optional<MeterFlags> ReadMeterFlags(MeterLink& link)
{
    const auto flags = ReadFlag(link);
    // The size check turns away a one-byte reply that decodeFlags would still accept.
    if (!flags || !link.succeeded() || link.replyPayload().size() < 2)
        return std::nullopt;
    return flags;
}

bool SetMeterFlag(MeterLink& link, std::uint8_t mask, bool on)
{
    const auto flags = ReadMeterFlags(link);
    if (!flags)
        return false;

    // Only the mask bits change: byte 0 of 0x03 with mask 0x10 set becomes 0x13, and 0x13 with it
    // cleared becomes 0x03.
    const std::uint8_t changed = on ? std::uint8_t(flags->byte0 | mask) : std::uint8_t(flags->byte0 & ~mask);

    link.request(Cmd::WriteFlags, flagsWritePayload(changed, flags->byte1));
    link.CRCNew();
    if (mask == FlagMask::PenaltyTariff)
        link.pause(kPenaltyWriteReplyPauseMs);
    link.ReadCounter();
    // Success also needs a full-size header whose byte 4, the announced payload length, is 0.
    return link.confirmed(Cmd::WriteFlags) && link.replyHeader().size() == kHeaderSize && link.replyHeader()[4] == 0;
}

}  // namespace solvex
