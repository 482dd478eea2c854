/*
 * Requests and decodes the meter's instantaneous values and shapes them for the page. ReadPhase
 * and ReadFreqTemp send a request over MeterLink, read the reply and decode the payload only when
 * the link reports success; the decoders give an empty optional on any short or non-decimal
 * payload. shortestDecimal turns the scaled integers into field texts. measurementLayout maps a
 * model row to the panels and groups the page enables. ReadThreePhases chains three ReadPhase
 * calls and reports each phase through a callback.
 */
#include "measurements/measurements_read.h"

#include "link/meter_link.h"

namespace solvex {

namespace {

// `count` packed-BCD bytes at `offset`, least significant byte first (each
// byte high nibble first). Empty when short or a nibble is above 9.
std::optional<std::uint32_t> bcdLittleEndian(const QByteArray& bytes, qsizetype offset, int count)
{
    // Callers pass at most 3 bytes, so the value stays below 10^6 and fits the 32-bit result.
    if (offset < 0 || offset + count > bytes.size())
        return std::nullopt;
    std::uint32_t value = 0;
    // Works from the last (most significant) byte down: bytes 0x45 0x23 0x01 give 1, then 123,
    // then 12345.
    for (int i = count - 1; i >= 0; --i) {
        const auto byte = static_cast<std::uint8_t>(bytes[offset + i]);
        const int high = byte >> 4;
        const int low = byte & 0x0F;
        if (high > 9 || low > 9)
            return std::nullopt;
        value = value * 100 + std::uint32_t(high * 10 + low);
    }
    return value;
}

}  // namespace

std::optional<PhaseReading> decodePhaseReading(const QByteArray& payload)
{
    if (payload.size() < kPhaseReplySize)
        return std::nullopt;
    // Offsets follow the reply layout: power 0-2, current 3-5, voltage 6-7, phase shift at 8.
    const auto power = bcdLittleEndian(payload, 0, 3);
    const auto current = bcdLittleEndian(payload, 3, 3);
    const auto voltage = bcdLittleEndian(payload, 6, 2);
    const auto shift = bcdLittleEndian(payload, 8, 1);
    // One bad field rejects the whole reading, so no half-decoded phase can reach the page.
    if (!power || !current || !voltage || !shift)
        return std::nullopt;
    return PhaseReading{*power, *current, *voltage, *shift};
}

std::optional<FreqTempReading> decodeFreqTemp(const QByteArray& payload)
{
    const auto frequency = readLe16(payload, 0);
    const auto temperature = readLe16(payload, 2);
    // Either word missing empties the whole result.
    if (!frequency || !temperature)
        return std::nullopt;
    return FreqTempReading{*frequency, *temperature};
}

QString shortestDecimal(std::uint64_t value, int decimals)
{
    // scale is 10^decimals; with decimals 0 it stays 1 and only the integer part is returned.
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    QString text = QString::number(value / scale);
    std::uint64_t fraction = value % scale;
    if (fraction == 0)
        return text;
    // Leading zeros are restored before trailing ones are chopped: 12305 with 2 decimals gives
    // "05" and "123.05"; 12350 gives "50", then "5", then "123.5".
    QString digits = QString::number(fraction).rightJustified(decimals, QLatin1Char('0'));
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    return text + QLatin1Char('.') + digits;
}

PhaseTexts singlePhaseTexts(const PhaseReading& r, const PhaseQuantities& enabled)
{
    PhaseTexts t;
    // A disabled quantity keeps an empty text, so its field is blanked.
    if (enabled.power)
        t.power = shortestDecimal(r.powerTenthsW, 1);
    if (enabled.current)
        t.current = shortestDecimal(r.currentMilliA, 0);
    if (enabled.voltage)
        t.voltage = shortestDecimal(r.voltageTenthsV, 1);
    if (enabled.phaseShift)
        t.phaseShift = shortestDecimal(r.phaseShift, 0);
    return t;
}

PhaseTexts threePhaseTexts(const PhaseReading& r, const PhaseQuantities& enabled)
{
    // Power is filled unconditionally; a disabled column shows "0" rather than nothing.
    const QString zero = QStringLiteral("0");
    PhaseTexts t;
    t.power = shortestDecimal(r.powerTenthsW, 1);
    t.current = enabled.current ? shortestDecimal(r.currentMilliA, 0) : zero;
    t.voltage = enabled.voltage ? shortestDecimal(r.voltageTenthsV, 1) : zero;
    t.phaseShift = enabled.phaseShift ? shortestDecimal(r.phaseShift, 0) : zero;
    return t;
}

PhaseQuantities phaseQuantities(const MeterModel& model)
{
    // The order matches PhaseQuantities: power, current, voltage, phase shift.
    return {model.power, model.current, model.voltage, model.phaseAngle};
}

MeasurementLayout measurementLayout(const std::optional<MeterModel>& model)
{
    MeasurementLayout layout;
    // With no row every optional stays empty and every flag stays false, so open() changes no
    // panel and disables frequency and temperature.
    if (!model)
        return layout;
    const PhaseQuantities quantities = phaseQuantities(*model);
    // For "1" and "3" one panel is shown and the other hidden. For "0" both are enabled,
    // visibility is left as it was, no groups are set and both read flags stay false.
    if (model->phases == QLatin1String("1")) {
        layout.singleVisible = true;
        layout.singleEnabled = true;
        layout.threeVisible = false;
        layout.threeEnabled = false;
        layout.singleGroups = quantities;
        layout.singleReadEnabled = quantities.any();
    } else if (model->phases == QLatin1String("3")) {
        layout.threeVisible = true;
        layout.threeEnabled = true;
        layout.singleVisible = false;
        layout.singleEnabled = false;
        layout.threeColumns = quantities;
        layout.threeReadEnabled = quantities.any();
    } else if (model->phases == QLatin1String("0")) {
        layout.singleEnabled = true;
        layout.threeEnabled = true;
    }
    // Set for every row, whatever its phase field says.
    layout.temperature = model->temperature;
    layout.frequency = model->frequency;
    return layout;
}

std::optional<PhaseReading> ReadPhase(MeterLink& link, int phase)
{
    // The request body is [phase, 0x00].
    QByteArray payload(2, '\0');
    payload[0] = static_cast<char>(phase);
    link.request(Cmd::ReadPhase, payload);
    link.CRCNew();
    link.pause(LinkTiming::IdentityAndFlagsPause);
    link.ReadCounter();
    // An error status or bad reply leaves the link unsucceeded, and the result is empty without
    // decoding.
    if (!link.succeeded())
        return std::nullopt;
    return decodePhaseReading(link.replyPayload());
}

std::optional<FreqTempReading> ReadFreqTemp(MeterLink& link)
{
    // Same exchange as ReadPhase, but with no request body.
    link.request(Cmd::ReadFreqTemp);
    link.CRCNew();
    link.pause(LinkTiming::IdentityAndFlagsPause);
    link.ReadCounter();
    if (!link.succeeded())
        return std::nullopt;
    return decodeFreqTemp(link.replyPayload());
}

std::uint64_t ThreePhaseReading::totalPowerTenthsW() const
{
    std::uint64_t total = 0;
    // A failed phase adds nothing to the sum.
    for (const auto& phase : phases)
        if (phase)
            total += phase->powerTenthsW;
    return total;
}

ThreePhaseReading ReadThreePhases(
    MeterLink& link, const std::function<void(int phase, const std::optional<PhaseReading>&)>& phaseRead)
{
    ThreePhaseReading out;
    for (int i = 0; i < 3; ++i) {
        out.phases[i] = ReadPhase(link, i + 1);
        // Another meter ends the read at once: that phase is not passed to phaseRead and no pause
        // follows.
        if (link.lastOutcome() == ReceiveOutcome::Abandoned && link.otherMeterFound()) {
            out.abandoned = true;
            return out;
        }
        if (phaseRead)
            phaseRead(i, out.phases[i]);
    }
    // The pause keeps a failed phase's red mark in view; readThreePhases clears the backgrounds
    // only after this returns.
    link.pause(kFailedPhaseMarkMs);
    return out;
}

}  // namespace solvex
