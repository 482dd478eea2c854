// What the consumption chart of journals 7 and 8 shows: one period per
// record the meter keeps, oldest first, each with the energy of its
// tariffs as the table gives it, and the records that were not read as
// periods without values (gaps, never zeros).
//
// Plain data: the journal page (journals/ui) hands it to the chart.
#pragma once

#include "journals/journal_read.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <limits>

namespace solvex {

struct JournalChartPeriod {
    int number = 0;      // the record's sequence number
    int row = -1;        // its row in the table; -1: not read
    QString label;       // the record's date, or "№ 199" when not read
    QList<double> values;  // one per set; kJournalChartNotRead where the table has no value
};

inline constexpr double kJournalChartNotRead = std::numeric_limits<double>::quiet_NaN();

struct JournalChart {
    QString name;          // "Потребление по суткам" / "Потребление по месяцам"
    QStringList setNames;  // "Тариф 1", ... (or "Тариф 0" alone)
    QList<int> setFields;  // the table field of each set
    QList<JournalChartPeriod> periods;
    int largest = -1;      // the period with the largest energy; -1 when nothing was read

    int readCount() const;
    // The period of a table row, or -1.
    int periodOfRow(int row) const;
    // The energy of a period: its sets added (kJournalChartNotRead when none read).
    double total(int period) const;
};

// The chart of a journal 7 or 8 table: the tariffs 1 to 5 that carry energy
// stacked, or tariff 0 (the total) when the records hold no other.
JournalChart journalChart(const JournalTable& table);

// What the chart shows, in words: the journal, the periods from first to
// last, how many of them were read, and the largest value and when.
QString journalChartDescription(const JournalChart& chart);

// The file name proposed for the picture: "Журнал №7 _счетчик № 20210001.png".
QString journalPictureFileName(int journal, const QString& factoryNumber, bool partial);

}  // namespace solvex
