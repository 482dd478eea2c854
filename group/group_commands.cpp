/*
 * Sends the line-wide broadcast commands and the two factory-number commands over a MeterLink, and
 * turns the link's state after a reply into a FactoryAddressResult. Each command follows one
 * order: requestBroadcast with the command and payload, then CRCNew, told whether a reply is
 * expected, then a pause where the meters need time, and for the two addressed commands
 * ReadCounter before the reply is judged. The two factory-number commands share addressReply,
 * which looks only at the link's last outcome, status and payload. Both refuse factory number 0
 * before anything is sent.
 */
#include "group/group_commands.h"

#include "link/meter_link.h"

namespace solvex {

namespace {

// Reads the link's state left by ReadCounter, so it must be called right after it. No fresh reply
// keeps the default NoAnswer; a good reply with non-zero status is Refused; a bad or addressless
// reply is Garbled.
FactoryAddressResult addressReply(const MeterLink& link)
{
    FactoryAddressResult out;
    if (!link.hasFreshReply()) {
        // Plain silence leaves cause empty so the caller can word it; any other reason for no
        // reply, such as a lost adapter, carries the link's text.
        if (link.lastOutcome() != ReceiveOutcome::NoAnswer)
            out.cause = link.failureText();
        return out;
    }
    // Only a reply the link counts as Replied is judged by its status; any other received outcome
    // falls through to the Garbled test below.
    if (link.lastOutcome() == ReceiveOutcome::Replied && link.replyStatus() != 0) {
        out.outcome = FactoryAddressResult::Outcome::Refused;
        out.status = link.replyStatus();
        return out;
    }
    // A reply shorter than the four address bytes holds no address.
    const auto address = readLe32(link.replyPayload(), 0);
    if (!link.succeeded() || !address) {
        out.outcome = FactoryAddressResult::Outcome::Garbled;
        return out;
    }
    out.outcome = FactoryAddressResult::Outcome::Answered;
    out.address = address;
    return out;
}

// Result for factory number 0, returned before any frame is built.
FactoryAddressResult refused()
{
    FactoryAddressResult out;
    out.outcome = FactoryAddressResult::Outcome::ZeroRefused;
    return out;
}

}  // namespace

QByteArray showFactoryNumberPayload(int minutes) { return QByteArray(1, static_cast<char>(toBcd(minutes))); }

QByteArray factoryAddressPayload(std::uint32_t factoryNumber, std::optional<std::uint32_t> address)
{
    QByteArray payload = le32(factoryNumber);
    if (address)
        payload += le32(*address);
    return payload;
}

void GroupBlink(MeterLink& link)
{
    link.requestBroadcast(Cmd::GroupBlink);
    link.CRCNew(ReplyExpected::No);
    link.pause(GroupTiming::AfterBlink);
}

void GroupShowFactoryNumber(MeterLink& link, int minutes)
{
    link.requestBroadcast(Cmd::ShowFactoryNumber, showFactoryNumberPayload(minutes));
    link.CRCNew(ReplyExpected::No);
}

void GroupAddressFromFactoryNumber(MeterLink& link)
{
    link.requestBroadcast(Cmd::SetAddressByFactory, factoryAddressPayload(0, 0));
    link.CRCNew(ReplyExpected::No);
    link.pause(GroupTiming::AfterSetAddress);
}

FactoryAddressResult FindAddressByFactoryNumber(MeterLink& link, std::uint32_t factoryNumber)
{
    if (factoryNumber == 0)
        return refused();
    link.requestBroadcast(Cmd::FindAddressByFactory, factoryAddressPayload(factoryNumber));
    link.CRCNew();
    link.ReadCounter();
    return addressReply(link);
}

FactoryAddressResult SetAddressByFactoryNumber(MeterLink& link, std::uint32_t factoryNumber,
                                               std::uint32_t address)
{
    if (factoryNumber == 0)
        return refused();
    // The pause sits between the request and ReadCounter, so the meter has time to apply the
    // address before its answer is read.
    link.requestBroadcast(Cmd::SetAddressByFactory, factoryAddressPayload(factoryNumber, address));
    link.CRCNew();
    link.pause(GroupTiming::AfterSetAddress);
    link.ReadCounter();
    return addressReply(link);
}

}  // namespace solvex
