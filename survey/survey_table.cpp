/*
 * Row model of the line survey, with each row keyed by a nonzero factory number that is unique in
 * rows_. The list is built with add, remove or setFactoryNumbers. Survey results come in through
 * apply and markNotReached, line writes through applyWrite, and markSharedAddresses then runs over
 * the results. text renders one cell for the page and the workbook, and sumDecimals adds decimal
 * texts exactly, in integers.
 */
#include "survey/survey_table.h"

#include <algorithm>

namespace solvex {

namespace {
const QString kTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");
}

QStringList SurveyTable::columnTitles()
{
    using namespace SurveyText;
    return {FactoryNumber, NetworkAddress, Firmware, MeterTime, Difference, Energy, State, ReadAt};
}

QList<std::uint32_t> SurveyTable::factoryNumbers() const
{
    QList<std::uint32_t> numbers;
    for (const SurveyRow& r : rows_)
        numbers << r.factoryNumber;
    return numbers;
}

int SurveyTable::indexOf(std::uint32_t factoryNumber) const
{
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i].factoryNumber == factoryNumber)
            return i;
    return -1;
}

bool SurveyTable::add(std::uint32_t factoryNumber)
{
    // Zero is refused as well as a repeat, so every row's number stays nonzero and unique.
    if (factoryNumber == 0 || indexOf(factoryNumber) >= 0)
        return false;
    SurveyRow row;
    row.factoryNumber = factoryNumber;
    row.state = SurveyText::NotSurveyed;
    rows_.append(row);
    return true;
}

void SurveyTable::remove(QList<int> indexes)
{
    // Removing from the highest index down keeps the lower indexes valid. Sorting first also lets
    // unique drop repeats, e.g. {1, 3, 1} becomes {3, 1}.
    std::sort(indexes.begin(), indexes.end(), std::greater<int>());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (int i : indexes)
        if (i >= 0 && i < rows_.size())
            rows_.removeAt(i);
}

void SurveyTable::setFactoryNumbers(const QList<std::uint32_t>& numbers)
{
    QList<SurveyRow> kept;
    for (std::uint32_t n : numbers) {
        if (n == 0)
            continue;
        // A number repeated in numbers is taken once, in its first place; rows whose number is not
        // in numbers are dropped.
        bool listed = false;
        for (const SurveyRow& r : kept)
            listed = listed || r.factoryNumber == n;
        if (listed)
            continue;
        const int i = indexOf(n);
        if (i >= 0) {
            // An existing row keeps its values and its state.
            kept.append(rows_[i]);
        } else {
            SurveyRow row;
            row.factoryNumber = n;
            row.state = SurveyText::NotSurveyed;
            kept.append(row);
        }
    }
    rows_ = kept;
}

void SurveyTable::apply(const SurveyReading& reading)
{
    const int i = indexOf(reading.factoryNumber);
    if (i < 0)
        return;
    SurveyRow& row = rows_[i];
    const QString causes = reading.causes.join(QStringLiteral("; "));
    if (!reading.reached()) {
        // Nothing new: earlier values stay, marked with their time.
        row.stale = row.readAt.isValid();
        // A row never read has nothing to go stale and shows only the causes; otherwise it reads
        // "<causes>; значения от 13.12.2026 18:40:12".
        row.state = row.stale ? causes + QStringLiteral("; ") + SurveyText::staleSince(row.readAt) : causes;
        return;
    }
    // A reached meter replaces every value, even with empty ones that were not read this time, so
    // nothing older passes for current.
    row.address = reading.address;
    row.firmware = reading.firmware;
    row.meterTime = reading.meterTime;
    row.differenceSeconds.reset();
    if (reading.meterTime.isValid() && reading.pcTime.isValid())
        row.differenceSeconds = reading.pcTime.msecsTo(reading.meterTime) / 1000;
    row.energy = reading.energy;
    row.readAt = reading.readAt;
    row.stale = false;
    row.state = reading.causes.isEmpty() ? SurveyText::Read : causes;
}

void SurveyTable::markNotReached(std::uint32_t factoryNumber, const QString& cause)
{
    SurveyReading nothing;
    // With no address set the reading counts as not reached, so apply keeps the earlier values and
    // marks them stale.
    nothing.factoryNumber = factoryNumber;
    nothing.causes << cause;
    apply(nothing);
}

void SurveyTable::applyWrite(std::uint32_t factoryNumber, const QString& state,
                             std::optional<std::uint32_t> address, const QDateTime& meterTime, const QDateTime& pcTime)
{
    const int i = indexOf(factoryNumber);
    if (i < 0)
        return;
    SurveyRow& row = rows_[i];
    row.state = state;
    // Only the values given overwrite the row; firmware, energy and readAt stay as the survey left
    // them.
    if (address)
        row.address = address;
    if (meterTime.isValid() && pcTime.isValid()) {
        row.meterTime = meterTime;
        row.differenceSeconds = pcTime.msecsTo(meterTime) / 1000;
    }
}

void SurveyTable::markSharedAddresses()
{
    for (SurveyRow& row : rows_) {
        // Only rows that the last survey read, and that are not stale, compare addresses, so an
        // old address cannot clash with a current one.
        if (row.stale || !row.address || !row.readAt.isValid())
            continue;
        QList<std::uint32_t> others;
        for (const SurveyRow& other : rows_)
            if (&other != &row && !other.stale && other.readAt.isValid() && other.address == row.address)
                others << other.factoryNumber;
        if (others.isEmpty())
            continue;
        const QString mark = SurveyText::sameAddress(others);
        // A plain "Опрошен" gives way to the mark; any other state keeps its causes with the mark
        // appended.
        row.state = row.state == SurveyText::Read ? mark : row.state + QStringLiteral("; ") + mark;
    }
}

QString SurveyTable::text(int index, int column) const
{
    if (index < 0 || index >= rows_.size())
        return {};
    const SurveyRow& r = rows_[index];
    switch (column) {
    case ColFactoryNumber: return QString::number(r.factoryNumber);
    case ColAddress: return r.address ? QString::number(*r.address) : QString();
    case ColFirmware: return r.firmware;
    case ColMeterTime: return r.meterTime.isValid() ? r.meterTime.toString(kTimeFormat) : QString();
    case ColDifference:
        if (!r.differenceSeconds)
            return {};
        // A positive value gets an explicit "+"; a negative one carries its own minus, and zero
        // shows "0 с".
        return QStringLiteral("%1%2 с").arg(*r.differenceSeconds > 0 ? QStringLiteral("+") : QString())
            .arg(*r.differenceSeconds);
    case ColEnergy: return r.energy;
    case ColState: return r.state;
    case ColReadAt: return r.readAt.isValid() ? r.readAt.toString(kTimeFormat) : QString();
    default: return {};
    }
}

QString sumDecimals(const QStringList& texts)
{
    // Whole units and a fraction of as many digits as the longest one.
    int decimals = 0;
    for (const QString& t : texts) {
        const qsizetype dot = t.indexOf(QLatin1Char('.'));
        if (dot >= 0)
            decimals = std::max<int>(decimals, int(t.size() - dot - 1));
    }
    // The first pass finds the widest fraction; more than 9 decimals is refused.
    if (decimals > 9)
        return {};
    unsigned long long sum = 0;
    for (const QString& t : texts) {
        const qsizetype dot = t.indexOf(QLatin1Char('.'));
        QString whole = dot >= 0 ? t.left(dot) : t;
        QString fraction = dot >= 0 ? t.mid(dot + 1) : QString();
        // An empty text or a lone "." is not a number.
        if (whole.isEmpty() && fraction.isEmpty())
            return {};
        // Each term is scaled to the common decimals: with 2 decimals, "123.45" and "0.5" become
        // 12345 and 050, which sum to 12395.
        fraction = fraction.leftJustified(decimals, QLatin1Char('0'));
        const QString digits = whole + fraction;
        // At most 18 digits keeps each term below 10^18, within unsigned long long.
        if (digits.size() > 18)
            return {};
        for (QChar c : digits)
            if (!c.isDigit() || c.unicode() > '9')
                return {};
        sum += digits.isEmpty() ? 0 : digits.toULongLong();
    }
    QString digits = QString::number(sum);
    if (decimals == 0)
        return digits;
    // Padding to decimals + 1 digits leaves at least one whole digit: a sum of 5 with 2 decimals
    // becomes "005" and then "0.05".
    digits = digits.rightJustified(decimals + 1, QLatin1Char('0'));
    return digits.left(digits.size() - decimals) + QLatin1Char('.') + digits.right(decimals);
}

}  // namespace solvex
