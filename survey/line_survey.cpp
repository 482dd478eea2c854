/*
 * Reads a list of meters one after another through readMeter, one fresh context per meter asking
 * identity, clock and energy. It collects one SurveyReading per meter it reached into a
 * LineSurvey, with the PC clock sampled at the start, after each meter and at the end. A cancel is
 * checked before each meter and again after each read. The meters not yet read are kept in
 * notReached.
 */
#include "survey/line_survey.h"

#include "platform/operation_progress.h"
#include "survey/meter_read.h"

namespace solvex {

namespace {

// The energy column: the tariff registers 1.. summed (register 0 holds the
// meter's own total); empty when any register was not read.
QString energySum(const ItemReading& item)
{
    // With fewer than two registers there is no tariff register to add, so an absent or
    // register-0-only block gives an empty column rather than a sum of nothing.
    if (!item.energies || item.energies->count < 2)
        return {};
    QStringList texts;
    // Example: count 5 sums the texts of registers 1 to 4.
    for (int i = 1; i < item.energies->count; ++i) {
        const std::optional<QString> text = item.energies->texts.value(i);
        if (!text)
            return {};
        texts << *text;
    }
    return sumDecimals(texts);
}

QString itemName(ReadItemKind kind)
{
    // Names the item in a per-item cause line. Kinds outside these three give an empty name.
    switch (kind) {
    case ReadItemKind::Identity: return QStringLiteral("идентификация");
    case ReadItemKind::Clock: return QStringLiteral("время");
    case ReadItemKind::Energy: return QStringLiteral("энергия");
    default: return {};
    }
}

}  // namespace

bool LineSurvey::complete() const
{
    // A survey with no readings, no cancel and nothing unreached counts as complete.
    if (cancelled || !notReached.isEmpty())
        return false;
    for (const SurveyReading& r : readings)
        if (!r.complete())
            return false;
    return true;
}

LineSurvey surveyLine(MeterLink& link, ModelTable& models, const QList<std::uint32_t>& factoryNumbers,
                      OperationProgress& progress, const std::function<QDateTime()>& pcClock)
{
    LineSurvey survey;
    survey.startedAt = pcClock();
    const int total = int(factoryNumbers.size());
    for (int i = 0; i < total; ++i) {
        const std::uint32_t number = factoryNumbers[i];
        // Checked before any exchange with this meter, so the meter at index i and everything
        // after it is listed as not reached.
        if (progress.cancelRequested()) {
            survey.cancelled = true;
            survey.notReached = factoryNumbers.mid(i);
            break;
        }
        progress.step(QStringLiteral("Опрос: счетчик %1 (%2 из %3)").arg(number).arg(i + 1).arg(total), i, total);

        // A new context per meter, so nothing of one meter's read carries over to the next.
        MeterReadContext context{link, models, progress};
        context.items = {{ReadItemKind::Identity}, {ReadItemKind::Clock}, {ReadItemKind::Energy}};
        context.interruptedText = QStringLiteral("Опрос отменен");
        context.pcClock = pcClock;
        const MeterReading m = readMeter(context, MeterTarget{MeterFinding::FactoryNumber, 0, number});

        SurveyReading reading;
        reading.factoryNumber = number;
        // When the meter was reached, causes are gathered per item. When it was not, the one
        // whole-meter cause is kept, even though readMeter also copies that cause into every item.
        if (m.failure == ReadFailure::None) {
            reading.address = m.address;
            reading.firmware = m.identity.firmware;
            reading.meterTime = m.meterTime();
            reading.pcTime = m.pcAtClock;
            for (const ItemReading& item : m.items) {
                if (item.request.kind == ReadItemKind::Energy)
                    reading.energy = energySum(item);
                if (!item.read)
                    reading.causes << QStringLiteral("%1: %2").arg(itemName(item.request.kind), item.cause);
            }
            // A firmware that came from a bad reply is cleared by the read,
            // and its cause is the identity's.
        } else {
            reading.causes << m.cause;
        }
        reading.readAt = pcClock();
        survey.readings.append(reading);
        // Unlike the check at the top, this meter was already read, so only the ones after it are
        // not reached. Example: with three numbers and a cancel during the second, readings holds
        // two entries and notReached the third.
        if (m.failure == ReadFailure::Interrupted || progress.cancelRequested()) {
            survey.cancelled = true;
            survey.notReached = factoryNumbers.mid(i + 1);
            break;
        }
    }
    survey.endedAt = pcClock();
    return survey;
}

}  // namespace solvex
