// Observing the measurements over time: one reading of every phase at each
// interval, kept with the PC's time of the reading, until the operator
// stops it or the meter stops answering; and the CSV file of what was
// observed.
//
// A reading here is the same request as the page's "Прочитать" (0x06/0x15
// per phase) without the page's one-second pause at the end, so the
// interval alone sets the pace. Nothing here touches a widget.
#pragma once

#include "measurements/measurements_read.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <limits>

namespace solvex {

class MeterLink;

inline constexpr int kTrendMinIntervalS = 1;
inline constexpr int kTrendMaxIntervalS = 60;
inline constexpr int kTrendDefaultIntervalS = 5;
// The chart shows the last ten minutes; everything observed is kept.
inline constexpr int kTrendVisibleS = 600;
inline constexpr double kTrendNotRead = std::numeric_limits<double>::quiet_NaN();

// The quantities observed, each with one value per phase.
enum class TrendQuantity { Voltage, Current, Power };

struct TrendLayout {
    int phases = 1;                    // 1 (single-phase) or 3
    QList<TrendQuantity> quantities;   // in the order drawn and written

    // "Напряжение, В", "Ток, мА", "Активная мощность, Вт".
    static QString title(TrendQuantity q);
    static QString name(TrendQuantity q);
    static QString unit(TrendQuantity q);
    // "A", "B", "C"; "" for a single phase.
    QString phaseName(int phase) const;
};

// One reading: values[quantity][phase] in the layout's order, kTrendNotRead
// where the phase did not answer.
struct TrendSample {
    QDateTime pcTime;
    QList<QList<double>> values;
};

// Why an observation ended.
enum class TrendEnd { Running, Stopped, OtherPage, OtherOperation, SessionEnded, MeterSilent, OtherMeter };

struct TrendRecord {
    TrendLayout layout;
    int intervalS = kTrendDefaultIntervalS;
    QList<TrendSample> samples;
    TrendEnd end = TrendEnd::Running;
    // MeterSilent: the link's cause, the last answer and when the observation gave up.
    QString silenceCause;
    QDateTime lastAnswer;
    QDateTime silentAt;
};

// What the chart shows, in words: the quantities and phases, the time from
// the first to the last reading, the number of readings, and the largest
// value of each quantity with its phase and time.
QString trendDescription(const TrendRecord& record);

// The texts of how an observation ended, for the page's note.
QString trendEndText(const TrendRecord& record);

// Reads every phase of the layout once. `silent`: no phase answered and the
// link says the meter is not there (silence, a lost port, an unknown
// address); `otherMeter`: the idle re-open found another meter. A value not
// read is kTrendNotRead. `phaseRead` gets each phase's reading as it comes.
TrendSample ReadTrendSample(MeterLink& link, const TrendLayout& layout, const QDateTime& pcTime, bool* silent,
                            bool* otherMeter,
                            const std::function<void(int phase, const std::optional<PhaseReading>&)>& phaseRead = {});

// The values of one phase reading in the layout's units: V, mA, W.
double trendValue(const PhaseReading& reading, TrendQuantity q);

// The CSV file of an observation: a header row "Время ПК" and one column per
// quantity and phase with its unit ("Напряжение A, В"), then one row per
// reading: the PC time (yyyy-MM-dd HH:mm:ss), each value with a decimal
// point, an empty cell for a value not read. Comma-separated, UTF-8 with a
// byte-order mark (spreadsheets take it as UTF-8), CRLF line ends.
QByteArray trendCsv(const TrendRecord& record);

// "Наблюдение _счетчик № 20210001 2024-05-17 12-00-00.csv"
QString trendCsvFileName(const QString& factoryNumber, const QDateTime& start);

}  // namespace solvex
