/*
 * Turns a journal table of monthly or daily records into chart data. The tariff columns that carry
 * any energy become stacked series, one period is kept per stored record number, and the period
 * with the largest total is found. Periods whose record has no row keep a "№ n" label and not-read
 * values, so the chart still spans every stored record. journalChart builds the chart; readCount,
 * periodOfRow and total query it; the last two functions produce the spoken description and the
 * picture's file name.
 */
#include "journals/journal_chart.h"

#include <QLocale>
#include <QMap>

#include <cmath>

namespace solvex {

namespace {

// Fields of a journal 7/8 row: number, date, hour, then tariffs 0..5.
constexpr int kNumberField = 0;
constexpr int kDateField = 1;
constexpr int kFirstTariffField = 3;

// The energy of one cell as the table shows it (decimal point); not read
// when the cell is empty or not a number.
double cellValue(const QStringList& row, int field)
{
    bool ok = false;
    // The C locale parses a decimal point whatever the system's locale is. A missing field gives
    // an empty string, which fails to parse and is reported as not read.
    const double v = QLocale::c().toDouble(row.value(field), &ok);
    return ok ? v : kJournalChartNotRead;
}

}  // namespace

int JournalChart::readCount() const
{
    int n = 0;
    for (const JournalChartPeriod& p : periods)
        n += p.row >= 0 ? 1 : 0;
    return n;
}

int JournalChart::periodOfRow(int row) const
{
    for (int i = 0; i < periods.size(); ++i)
        if (periods[i].row == row)
            return i;
    return -1;
}

double JournalChart::total(int period) const
{
    if (period < 0 || period >= periods.size())
        return kJournalChartNotRead;
    double sum = 0;
    bool any = false;
    // Only read values are summed. For example, {1.5, not read, 2} gives 3.5, while a period with
    // nothing read gives not read rather than 0.
    for (double v : periods[period].values) {
        if (!std::isnan(v)) {
            sum += v;
            any = true;
        }
    }
    return any ? sum : kJournalChartNotRead;
}

JournalChart journalChart(const JournalTable& table)
{
    JournalChart chart;
    chart.name = table.journal == kJournalMonthly ? QStringLiteral("Потребление по месяцам")
                                                  : QStringLiteral("Потребление по суткам");
    // Tariffs 1..5 that carry any energy, stacked; tariff 0 (the total)
    // when the records hold no other.
    for (int tariff = 1; tariff < kMaxJournalEnergies; ++tariff) {
        const int field = kFirstTariffField + tariff;
        for (const QStringList& row : table.rows) {
            const double v = cellValue(row, field);
            if (!std::isnan(v) && v != 0) {
                chart.setFields << field;
                chart.setNames << QStringLiteral("Тариф %1").arg(tariff);
                break;
            }
        }
    }
    if (chart.setFields.isEmpty()) {
        chart.setFields << kFirstTariffField;
        chart.setNames << QStringLiteral("Тариф 0");
    }

    // One period per record kept, by sequence number; the rows fill theirs.
    QMap<int, int> rowOfNumber;
    // QMap::insert replaces, so for a duplicated record number the later row wins. A number that
    // does not parse maps to 0.
    for (int r = 0; r < table.rows.size(); ++r)
        rowOfNumber.insert(table.rows[r].value(kNumberField).toInt(), r);
    // Periods run from firstNumber for `stored` records; firstNumber 10 and stored 3 give 10, 11
    // and 12. A missing row still gets one not-read value per series, so every period's values
    // line up with setFields.
    for (int i = 0; i < table.stored; ++i) {
        JournalChartPeriod period;
        period.number = table.firstNumber + i;
        period.row = rowOfNumber.value(period.number, -1);
        if (period.row >= 0) {
            const QStringList& row = table.rows[period.row];
            period.label = row.value(kDateField);
            for (int field : chart.setFields)
                period.values << cellValue(row, field);
        } else {
            period.label = QStringLiteral("№ %1").arg(period.number);
            for (int s = 0; s < chart.setFields.size(); ++s)
                period.values << kJournalChartNotRead;
        }
        chart.periods << period;
    }
    // Starting below zero lets an all-zero total be the largest. On a tie the earlier period is
    // kept, and with no read total chart.largest stays unchanged.
    double largest = -1;
    for (int i = 0; i < chart.periods.size(); ++i) {
        const double t = chart.total(i);
        if (!std::isnan(t) && t > largest) {
            largest = t;
            chart.largest = i;
        }
    }
    return chart;
}

QString journalChartDescription(const JournalChart& chart)
{
    const int count = int(chart.periods.size());
    if (count == 0)
        return chart.name + QStringLiteral(": записей нет");
    const QString unit = QStringLiteral("кВт·ч");
    QString text = QStringLiteral("%1, %2: с %3 по %4, записей: %5, считано: %6")
                       .arg(chart.name, unit, chart.periods.first().label, chart.periods.last().label)
                       .arg(count)
                       .arg(chart.readCount());
    // The largest period is named only when one was found, with its total to two decimals.
    if (chart.largest >= 0) {
        text += QStringLiteral("; наибольшее %1 %2 — %3")
                    .arg(QLocale::c().toString(chart.total(chart.largest), 'f', 2), unit,
                         chart.periods[chart.largest].label);
    }
    return text;
}

QString journalPictureFileName(int journal, const QString& factoryNumber, bool partial)
{
    // The partial mark follows the factory number directly, before ".png".
    return QStringLiteral("Журнал №%1 _счетчик № %2%3.png")
        .arg(journal)
        .arg(factoryNumber, partial ? JournalText::PartialMark : QString());
}

}  // namespace solvex
