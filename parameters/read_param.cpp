#include "parameters/read_param.h"

#include "link/meter_link.h"
#include "parameters/model_table.h"
#include "register/meter_register.h"

namespace solvex {

// ---- MeterIdentity ------------------------------------------------------------

QString MeterIdentity::addressText() const
{
    return address ? QString::number(addressNumber(*address)) : QString();
}

QString MeterIdentity::factoryNumberText() const
{
    return factoryNumber ? QString::number(*factoryNumber) : QString();
}

QString MeterIdentity::subscriberNumberText() const
{
    return subscriberNumber ? QString::number(*subscriberNumber) : QString();
}

QString MeterIdentity::meterConstantText() const
{
    return meterConstant ? QString::number(*meterConstant) : QString();
}

MeterRecord registerRecord(const MeterIdentity& identity, const std::optional<QString>& password)
{
    MeterRecord record;
    record.factoryNumber = identity.factoryNumberText();
    record.subscriberNumber = identity.subscriberNumberText();
    record.productionDate = identity.manufactureDate;
    record.initiationDate = identity.initiationDate;
    record.networkAddress = identity.addressText();
    record.firmware = identity.firmware;
    record.password = password;
    return record;
}

// ---- decoders -----------------------------------------------------------------

QString decodeFirmware(const QByteArray& payload)
{
    if (payload.size() < 8)
        return {};
    QStringList parts;
    for (int i = 4; i <= 7; ++i)
        parts << QString::number(ReplyFrame::byteAt(payload, i));
    return parts.join(QLatin1Char('.'));
}

std::optional<std::uint8_t> decodeMaxFrameLength(const QByteArray& payload)
{
    if (payload.size() < 11)
        return std::nullopt;
    return ReplyFrame::byteAt(payload, 10);
}

std::optional<ExchangeTiming> decodeTiming(const QByteArray& payload)
{
    const auto byteGap = readLe16(payload, 1);
    const auto answerPause = readLe16(payload, 3);
    if (!byteGap || !answerPause)
        return std::nullopt;
    return ExchangeTiming{ReplyFrame::byteAt(payload, 0), *byteGap, *answerPause};
}

void compareWithPcClock(ClockReading& reading, const QTime& pcTime)
{
    if (!reading.meterMsecs) {
        reading.difference = ParamText::BadTime;
        return;
    }
    const int meter = *reading.meterMsecs;
    const int pc = pcTime.msecsSinceStartOfDay();
    if (meter == pc) {
        reading.timeText += ParamText::SameTime;
        reading.difference.reset();
        return;
    }
    const bool earlier = meter < pc;
    const int diff = earlier ? pc - meter : meter - pc;
    // Whole seconds of the difference, the milliseconds dropped.
    const QString hms = QTime::fromMSecsSinceStartOfDay(diff).toString(QStringLiteral("hh:mm:ss"));
    reading.difference = (earlier ? QStringLiteral(" - ") : QStringLiteral(" + ")) + hms;
}

// ---- the read -----------------------------------------------------------------

ParamReader::ParamReader(MeterLink& link) : link_(link) {}

// Sends a request of the current address without payload and receives its
// reply, with an optional pause between the two. Once the meter has gone
// silent the rest of the read is skipped: each further exchange would only
// spend its 2.6 s of attempts, and its value stays empty (not read).
void ParamReader::exchange(CommandCode command, int pauseMs)
{
    if (silent_)
        return;
    if (stopRequested && stopRequested()) {
        silent_ = true;
        return;
    }
    link_.request(command);
    link_.CRCNew();
    if (pauseMs > 0)
        link_.pause(pauseMs);
    link_.ReadCounter();
    silent_ = link_.lineSilent();
}

std::optional<MeterIdentity> ParamReader::Read_Param()
{
    MeterIdentity identity;
    auto shown = [&](ParamStep step) {
        if (stepSink)
            stepSink(identity, step);
    };

    // The link check learns the address of the meter on the line. Until it
    // succeeds the link refuses requests to the current address.
    silent_ = false;
    link_.forgetAddress();
    link_.requestBroadcast(Cmd::LinkCheck);
    link_.CRCNew();
    link_.ReadCounter();
    if (link_.noAnswer())
        return std::nullopt;
    // A damaged reply (several meters of a shared line answering at once)
    // carries nobody's address.
    if (link_.lastOutcome() != ReceiveOutcome::Replied)
        return std::nullopt;
    const auto address = addressFromPayload(link_.replyPayload());
    if (!address)  // a reply too short to carry an address is no link check
        return std::nullopt;
    link_.setCurrentAddress(*address);
    identity.address = address;
    shown(ParamStep::Address);

    readAfterAddress(identity);
    return identity;
}

MeterIdentity ParamReader::Read_ParamAt(const Address& address)
{
    MeterIdentity identity;
    silent_ = false;
    link_.setCurrentAddress(address);
    identity.address = address;
    if (stepSink)
        stepSink(identity, ParamStep::Address);
    readAfterAddress(identity);
    return identity;
}

void ParamReader::readAfterAddress(MeterIdentity& identity)
{
    auto shown = [&](ParamStep step) {
        if (stepSink)
            stepSink(identity, step);
    };

    Read_ID_Time_NumbCounter(identity);

    // The later steps do not stop on silence; a step without a fresh reply
    // leaves its value empty rather than decoding an earlier reply.
    exchange(Cmd::ReadSubscriber);
    if (link_.hasFreshReply())
        if (const auto n = readLe32(link_.replyPayload(), 0))
            identity.subscriberNumber = *n;
    shown(ParamStep::Subscriber);

    exchange(Cmd::ReadClock);
    if (link_.hasFreshReply()) {
        identity.clock = ReadDateTimeCounter(link_.replyPayload());
        if (identity.clock)
            compareWithPcClock(*identity.clock, pcTime ? pcTime() : QTime::currentTime());
    }
    shown(ParamStep::Clock);

    exchange(Cmd::ReadManufactureDate);
    if (link_.hasFreshReply())
        identity.manufactureDate = shortDateText(link_.replyPayload(), 0);
    shown(ParamStep::ManufactureDate);

    exchange(Cmd::ReadInitiationDate);
    if (link_.hasFreshReply())
        identity.initiationDate = shortDateText(link_.replyPayload(), 4);
    shown(ParamStep::InitiationDate);

    exchange(Cmd::ReadConstant, link_.answerPauseMs());
    if (link_.hasFreshReply())
        if (const auto c = readLe16(link_.replyPayload(), 0))
            identity.meterConstant = *c;
    shown(ParamStep::Constant);

    if (!silent_ && !(stopRequested && stopRequested()))
        identity.flags = ReadFlag(link_);
    shown(ParamStep::Flags);
}

void ParamReader::Read_ID_Time_NumbCounter(MeterIdentity& identity)
{
    auto shown = [&](ParamStep step) {
        if (stepSink)
            stepSink(identity, step);
    };

    exchange(Cmd::ReadIdentity, LinkTiming::IdentityAndFlagsPause);
    if (link_.hasFreshReply()) {
        identity.maxFrameLength = decodeMaxFrameLength(link_.replyPayload());
        identity.firmware = decodeFirmware(link_.replyPayload());
    }
    shown(ParamStep::Firmware);

    // Select the model row of this firmware; an unknown identifier selects
    // the "0.0.0.0" row, which a shipped table may hold.
    if (modelTable) {
        identity.locatedId = modelTable->Locate_TableID(identity.firmware);
        const auto model = modelTable->visibleModel();
        identity.unknownModel = model && model->isUnknown();
    }
    if (rebuildLcdList)
        rebuildLcdList();
    // Panel 3 speaks of this meter only: a known one clears the warning an
    // earlier meter left.
    if (modelWarningSink)
        modelWarningSink(identity.unknownModel ? ParamText::UnknownId : QString());

    exchange(Cmd::ReadTiming);
    if (link_.hasFreshReply()) {
        identity.timing = decodeTiming(link_.replyPayload());
        if (identity.timing) {
            link_.setAutoCloseSeconds(identity.timing->autoCloseSeconds);
            link_.setAnswerPauseMs(identity.timing->answerPauseMs);
            link_.setByteGapMs(identity.timing->byteGapMs);
        }
    }
    shown(ParamStep::Timing);

    exchange(Cmd::ReadFactoryNumber);
    if (link_.hasFreshReply())
        if (const auto n = readLe32(link_.replyPayload(), 0))
            identity.factoryNumber = *n;
    // Without a fresh number the session's stays unknown rather than the
    // previous meter's, so an idle re-open asks for the password again
    // instead of taking another meter for this one.
    link_.setSessionFactoryNumber(identity.factoryNumber.value_or(0));
    shown(ParamStep::FactoryNumber);
}

std::optional<ClockReading> ParamReader::ReadDateTimeCounter(const QByteArray& payload)
{
    const auto clock = MeterClock::fromBytes(payload, 0);
    if (!clock)
        return std::nullopt;
    // A weekday byte outside 1..7 keeps the suffix of the previous reading.
    if (clock->weekday >= 1 && clock->weekday <= 7)
        lastWeekdaySuffix_ = weekdaySuffix(clock->weekday);
    ClockReading reading;
    reading.timeText = clock->timeText();
    reading.dateText = clock->dateText() + lastWeekdaySuffix_;
    reading.timeValid = clock->timeValid();
    reading.meterMsecs = clock->msecsOfDay();
    reading.weekday = clock->weekday;
    // Every nibble a decimal digit, and the digits a real date.
    auto digits = [](std::uint8_t b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; };
    if (digits(clock->day) && digits(clock->month) && digits(clock->year)) {
        const QDate date(2000 + fromBcd(clock->year), fromBcd(clock->month), fromBcd(clock->day));
        if (date.isValid())
            reading.date = date;
    }
    return reading;
}

}  // namespace solvex
