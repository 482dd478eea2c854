/*
 * Turns the reply payloads of the identity, timing, energies, phase and frequency/temperature
 * commands into log text, using the pages' own decoders. Each function returns an empty string
 * when its decoder gives no result, except the energies one, which reports each register it can
 * fit. `installPageDecoders` registers each function for its command.
 */
#include "shell/exchange_decoders.h"

#include "energy/bcd_energy.h"
#include "link/exchange_log.h"
#include "measurements/measurements_read.h"
#include "parameters/read_param.h"

#include <QStringList>

namespace solvex {

namespace {

QString identityText(const QByteArray& p)
{
    const auto frame = decodeMaxFrameLength(p);
    if (!frame)
        return {};
    return QStringLiteral("версия прошивки %1, наибольший кадр %2 байт").arg(decodeFirmware(p)).arg(*frame);
}

QString timingText(const QByteArray& p)
{
    const auto t = decodeTiming(p);
    if (!t)
        return {};
    return QStringLiteral("Таз %1 с, Тр1 %2 мс, Тр2 %3 мс").arg(t->autoCloseSeconds).arg(t->byteGapMs).arg(t->answerPauseMs);
}

QString energiesText(const QByteArray& p)
{
    // Byte 0 is the first register asked; a BcdEnergy per register follows.
    QStringList parts;
    // Register t occupies bytes 1+t*kBcdEnergySize up to before 1+(t+1)*kBcdEnergySize; bytes left
    // over after the last whole register are ignored, and the labels count from T0 whatever byte 0
    // says.
    for (int t = 0; 1 + (t + 1) * kBcdEnergySize <= p.size(); ++t) {
        const auto e = bcdEnergyDisplay(p, 1 + t * kBcdEnergySize);
        // A register that is not valid BCD is still listed, marked, so the positions stay in
        // order.
        parts << QStringLiteral("T%1 %2").arg(t).arg(e ? *e + QStringLiteral(" кВт·ч") : QStringLiteral("не BCD"));
    }
    return parts.join(QStringLiteral("; "));
}

QString phaseText(const QByteArray& p)
{
    const auto r = decodePhaseReading(p);
    if (!r)
        return {};
    // The second `arg` fills %4 after the three decimals fill %1 to %3.
    return QStringLiteral("P %1 Вт, I %2 А, U %3 В, сдвиг %4")
        .arg(shortestDecimal(r->powerTenthsW, 1), shortestDecimal(r->currentMilliA, 3),
             shortestDecimal(r->voltageTenthsV, 1))
        .arg(r->phaseShift);
}

QString freqTempText(const QByteArray& p)
{
    const auto r = decodeFreqTemp(p);
    if (!r)
        return {};
    // Frequency is shown with two decimal places and temperature with one.
    return QStringLiteral("частота %1 Гц, температура %2 °C")
        .arg(shortestDecimal(r->frequencyHundredthsHz, 2), shortestDecimal(r->temperatureTenthsC, 1));
}

}  // namespace

void installPageDecoders(ExchangeLog& log)
{
    log.setReplyDecoder(Cmd::ReadIdentity, identityText);
    log.setReplyDecoder(Cmd::ReadTiming, timingText);
    log.setReplyDecoder(Cmd::ReadEnergies, energiesText);
    log.setReplyDecoder(Cmd::ReadPhase, phaseText);
    log.setReplyDecoder(Cmd::ReadFreqTemp, freqTempText);
}

}  // namespace solvex
