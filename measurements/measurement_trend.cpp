/*
 * Reads the observed values and turns an observation into words and a file. ReadTrendSample asks
 * the link for each phase in turn and converts each decoded reading with trendValue into a
 * TrendSample grid of values[quantity][phase]. trendDescription and trendEndText word a
 * TrendRecord for the chart's description and the page's note. trendCsv and trendCsvFileName give
 * the exported file and its proposed name. All of them share one marker for a missing value, the
 * quiet NaN kTrendNotRead, so every consumer tests with std::isnan and never compares against it.
 */
#include "measurements/measurement_trend.h"

#include "link/meter_link.h"

#include <cmath>

namespace solvex {

QString TrendLayout::title(TrendQuantity q) { return name(q) + QStringLiteral(", ") + unit(q); }

QString TrendLayout::name(TrendQuantity q)
{
    switch (q) {
    case TrendQuantity::Voltage:
        return QStringLiteral("Напряжение");
    case TrendQuantity::Current:
        return QStringLiteral("Ток");
    case TrendQuantity::Power:
        return QStringLiteral("Активная мощность");
    }
    // Reached only for a value outside the three enumerators; the name is then empty.
    return {};
}

QString TrendLayout::unit(TrendQuantity q)
{
    switch (q) {
    case TrendQuantity::Voltage:
        return QStringLiteral("В");
    case TrendQuantity::Current:
        return QStringLiteral("мА");
    case TrendQuantity::Power:
        return QStringLiteral("Вт");
    }
    return {};
}

// Expects phase in 0..phases-1; with three phases 0, 1 and 2 become "A", "B" and "C" by offset
// from 'A'.
QString TrendLayout::phaseName(int phase) const
{
    // Empty for one phase, so callers that append the phase name add nothing.
    if (phases == 1)
        return {};
    return QString(QLatin1Char(char('A' + phase)));
}

QString trendDescription(const TrendRecord& record)
{
    const TrendLayout& layout = record.layout;
    QStringList names;
    for (TrendQuantity q : layout.quantities)
        names << TrendLayout::name(q).toLower();
    QString text = QStringLiteral("Наблюдение: %1").arg(names.join(QStringLiteral(", ")));
    text += layout.phases == 1 ? QStringLiteral(", одна фаза") : QStringLiteral(" по фазам A, B, C");
    // Returning here keeps first() and last() from being called on an empty list.
    if (record.samples.isEmpty())
        return text + QStringLiteral("; показаний нет");
    const QString format = QStringLiteral("HH:mm:ss");
    text += QStringLiteral("; с %1 по %2, показаний: %3")
                .arg(record.samples.first().pcTime.toString(format), record.samples.last().pcTime.toString(format))
                .arg(record.samples.size());
    // For each quantity, every phase of every sample is scanned for the largest read value; the
    // strict ">" keeps the earliest sample and the lowest phase on a tie. Example: A reads 229.5
    // at 12:00:00 and B reads 231.0 at 12:00:05, giving "наибольшее 231 В, фаза B, в 12:00:05".
    for (int q = 0; q < layout.quantities.size(); ++q) {
        // Starting from NaN makes the first read value win through the isnan(best) test.
        double best = kTrendNotRead;
        int bestPhase = 0;
        QDateTime when;
        for (const TrendSample& sample : record.samples)
            for (int phase = 0; phase < layout.phases; ++phase) {
                // The two value() calls give NaN when a sample has fewer rows or columns than the
                // layout, rather than indexing out of range.
                const double v = sample.values.value(q).value(phase, kTrendNotRead);
                if (!std::isnan(v) && (std::isnan(best) || v > best)) {
                    best = v;
                    bestPhase = phase;
                    when = sample.pcTime;
                }
            }
        const TrendQuantity quantity = layout.quantities[q];
        const QString name = TrendLayout::name(quantity).toLower();
        // No phase of any sample read this quantity.
        if (std::isnan(best)) {
            text += QStringLiteral("; %1: не считано").arg(name);
            continue;
        }
        // 'g' with 12 significant digits drops trailing zeros: 231.0 is written "231", 229.5 stays
        // "229.5".
        text += QStringLiteral("; %1: наибольшее %2 %3")
                    .arg(name, QString::number(best, 'g', 12), TrendLayout::unit(quantity));
        if (layout.phases > 1)
            text += QStringLiteral(", фаза ") + layout.phaseName(bestPhase);
        text += QStringLiteral(", в ") + when.toString(format);
    }
    return text;
}

QString trendEndText(const TrendRecord& record)
{
    // Running is rewritten after each reading, so its count and interval stay current; the other
    // cases are set once by stopObserving.
    switch (record.end) {
    case TrendEnd::Running:
        return QStringLiteral("Наблюдение: показаний %1, каждые %2 с").arg(record.samples.size()).arg(record.intervalS);
    case TrendEnd::Stopped:
        return QStringLiteral("Наблюдение остановлено: показаний %1").arg(record.samples.size());
    case TrendEnd::OtherPage:
        return QStringLiteral("Наблюдение остановлено: выбрана другая страница");
    case TrendEnd::OtherOperation:
        return QStringLiteral("Наблюдение остановлено: выбрана другая операция");
    case TrendEnd::SessionEnded:
        return QStringLiteral("Наблюдение остановлено: сеанс закрыт");
    case TrendEnd::OtherMeter:
        return QStringLiteral("Наблюдение остановлено: на линии другой счетчик");
    case TrendEnd::MeterSilent: {
        const QString format = QStringLiteral("HH:mm:ss");
        // The link's sentence as a clause after the colon.
        QString cause = record.silenceCause.trimmed();
        // The guard keeps an empty cause from being indexed.
        if (!cause.isEmpty())
            cause[0] = cause[0].toLower();
        QString text = QStringLiteral("Наблюдение остановлено: %1").arg(cause);
        // Both %1 take the last answer's time, so the text reads "last answer at T1, no answer
        // from T1 to T2".
        if (record.lastAnswer.isValid())
            text += QStringLiteral(" (последний ответ в %1, нет ответа с %1 по %2)")
                        .arg(record.lastAnswer.toString(format), record.silentAt.toString(format));
        else
            text += QStringLiteral(" (ответа не было ни разу, %1)").arg(record.silentAt.toString(format));
        return text;
    }
    }
    // Reached only for a value outside the enumerators.
    return {};
}

// Undoes the meter's scaling: 2295 tenths of a volt gives 229.5 V, 12345 tenths of a watt gives
// 1234.5 W; current is already in mA.
double trendValue(const PhaseReading& reading, TrendQuantity q)
{
    switch (q) {
    case TrendQuantity::Voltage:
        return reading.voltageTenthsV / 10.0;
    case TrendQuantity::Current:
        return double(reading.currentMilliA);
    case TrendQuantity::Power:
        return reading.powerTenthsW / 10.0;
    }
    return kTrendNotRead;
}

// The meter numbers phases from 1, so loop index phase asks for phase + 1.
TrendSample ReadTrendSample(MeterLink& link, const TrendLayout& layout, const QDateTime& pcTime, bool* silent,
                            bool* otherMeter,
                            const std::function<void(int phase, const std::optional<PhaseReading>&)>& phaseRead)
{
    TrendSample sample;
    sample.pcTime = pcTime;
    // The grid is filled with NaN first, so a phase that is not reached after a break, or whose
    // reply did not decode, stays not read.
    for (int q = 0; q < layout.quantities.size(); ++q)
        sample.values.append(QList<double>(layout.phases, kTrendNotRead));
    bool anyAnswer = false;
    bool lastSilent = false;
    if (otherMeter)
        *otherMeter = false;
    for (int phase = 0; phase < layout.phases; ++phase) {
        const std::optional<PhaseReading> reading = ReadPhase(link, phase + 1);
        // Another meter on the line ends the sample at once; lastSilent keeps its earlier value,
        // so silent is not set by this phase.
        if (link.lastOutcome() == ReceiveOutcome::Abandoned && link.otherMeterFound()) {
            if (otherMeter)
                *otherMeter = true;
            break;
        }
        lastSilent = link.lineSilent();
        // A phase can answer and still fail to decode: its values stay NaN but it still counts as
        // an answer.
        anyAnswer = anyAnswer || !lastSilent;
        if (reading)
            for (int q = 0; q < layout.quantities.size(); ++q)
                sample.values[q][phase] = trendValue(*reading, layout.quantities[q]);
        // The callback also receives an empty optional, so the page can mark a failed phase.
        if (phaseRead)
            phaseRead(phase, reading);
        // A meter that is not there is not asked for its other phases.
        if (lastSilent)
            break;
    }
    // Example: phase 1 silent gives silent = true; phase 1 answers and phase 2 is silent, so the
    // loop breaks with anyAnswer true and silent = false.
    if (silent)
        *silent = !anyAnswer && lastSilent;
    return sample;
}

namespace {

// A NaN becomes an empty cell; QString::number always writes '.' as the decimal point, whatever
// the locale.
QString csvValue(double v)
{
    return std::isnan(v) ? QString() : QString::number(v, 'g', 12);
}

}  // namespace

QByteArray trendCsv(const TrendRecord& record)
{
    const TrendLayout& layout = record.layout;
    QStringList header{QStringLiteral("Время ПК")};
    for (TrendQuantity q : layout.quantities)
        for (int phase = 0; phase < layout.phases; ++phase) {
            // A single-phase title carries no phase letter, e.g. "Ток, мА"; with three phases it
            // is "Ток A, мА".
            const QString name = layout.phases == 1 ? TrendLayout::name(q)
                                                    : TrendLayout::name(q) + QLatin1Char(' ') + layout.phaseName(phase);
            header << name + QStringLiteral(", ") + TrendLayout::unit(q);
        }
    // Titles hold no comma of their own but the one before the unit: quoted.
    QStringList quoted;
    for (const QString& title : header)
        quoted << (title.contains(QLatin1Char(',')) ? QLatin1Char('"') + title + QLatin1Char('"') : title);
    QString text = quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (const TrendSample& sample : record.samples) {
        // Each row starts with the PC time, down to the second.
        QStringList row{sample.pcTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))};
        for (int q = 0; q < layout.quantities.size(); ++q)
            for (int phase = 0; phase < layout.phases; ++phase)
                row << csvValue(sample.values.value(q).value(phase, kTrendNotRead));
        text += row.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    // The three bytes are the UTF-8 byte-order mark that the header comment requires.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QString trendCsvFileName(const QString& factoryNumber, const QDateTime& start)
{
    // Hyphens in the time keep the name free of colons, which Windows file names cannot hold.
    return QStringLiteral("Наблюдение _счетчик № %1 %2.csv")
        .arg(factoryNumber, start.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")));
}

}  // namespace solvex
