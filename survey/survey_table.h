// The meters of one line as the survey lists them, and what the last survey
// found of each: the plain row model behind the page "Опрос линии".
//
// A row is keyed by its factory number. A survey's reading of a meter
// replaces the row's values only with values actually read in it; a meter
// the survey did not reach keeps its earlier values, marked stale, with the
// PC time they were read, so nothing from an earlier survey passes for
// current.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace solvex {

namespace SurveyText {
inline const QString Title = QStringLiteral("Опрос линии");
inline const QString FactoryNumber = QStringLiteral("Заводской №");
inline const QString NetworkAddress = QStringLiteral("Сетевой адрес");
inline const QString Firmware = QStringLiteral("Версия прошивки");
inline const QString MeterTime = QStringLiteral("Время счетчика");
inline const QString Difference = QStringLiteral("Расхождение с ПК");
inline const QString Energy = QStringLiteral("Энергия, кВт·ч");
inline const QString State = QStringLiteral("Состояние");
inline const QString ReadAt = QStringLiteral("Опрошен");
inline const QString Read = QStringLiteral("Опрошен");
inline const QString NotSurveyed = QStringLiteral("Не опрашивался");
inline const QString Cancelled = QStringLiteral("Опрос отменен до этого счетчика");
// Values kept from an earlier survey: "…; значения от 13.12.2026 18:40:12".
inline QString staleSince(const QDateTime& readAt)
{
    return QStringLiteral("значения от %1").arg(readAt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
}
inline QString sameAddress(const QList<std::uint32_t>& others)
{
    QStringList numbers;
    for (std::uint32_t n : others)
        numbers << QString::number(n);
    return QStringLiteral("Сетевой адрес совпадает со счетчиком %1: задайте другой адрес кнопкой «Установить»")
        .arg(numbers.join(QStringLiteral(", ")));
}
}  // namespace SurveyText

// What one survey read of one meter. An empty value was not read.
struct SurveyReading {
    std::uint32_t factoryNumber = 0;
    // The meter answered its factory number with this address.
    std::optional<std::uint32_t> address;
    QString firmware;
    QDateTime meterTime;   // the meter's clock, as it gave it
    QDateTime pcTime;      // the PC's clock when the clock reply came
    QString energy;        // kWh, the sum of the tariff registers, exact decimals
    // Why something was not read (empty when all was read).
    QStringList causes;
    // The PC time the meter's reading ended.
    QDateTime readAt;
    // Nothing was read: the meter was not found, or the survey ended first.
    bool reached() const { return address.has_value(); }
    bool complete() const { return reached() && causes.isEmpty(); }
};

struct SurveyRow {
    std::uint32_t factoryNumber = 0;
    std::optional<std::uint32_t> address;
    QString firmware;
    QDateTime meterTime;
    // Meter minus PC, whole seconds.
    std::optional<qint64> differenceSeconds;
    QString energy;
    // "Опрошен", or what was not read and why.
    QString state;
    // When the values were read; invalid: never.
    QDateTime readAt;
    // The values are of an earlier survey: the last one did not reach the meter.
    bool stale = false;
};

class SurveyTable {
public:
    enum Column {
        ColFactoryNumber = 0,
        ColAddress,
        ColFirmware,
        ColMeterTime,
        ColDifference,
        ColEnergy,
        ColState,
        ColReadAt,
        ColumnCount,
    };
    static QStringList columnTitles();

    int rowCount() const { return int(rows_.size()); }
    const SurveyRow& row(int index) const { return rows_.at(index); }
    const QList<SurveyRow>& rows() const { return rows_; }
    QList<std::uint32_t> factoryNumbers() const;
    int indexOf(std::uint32_t factoryNumber) const;

    // Appends a meter; false when the number is 0 or already listed.
    bool add(std::uint32_t factoryNumber);
    // Removes the rows at these indexes (any order, repeats ignored).
    void remove(QList<int> indexes);
    // The listed meters replaced by `numbers` (values of meters kept are kept).
    void setFactoryNumbers(const QList<std::uint32_t>& numbers);

    // A survey's reading of a listed meter (ignored when not listed).
    void apply(const SurveyReading& reading);
    // A meter the survey did not come to (cancelled before it).
    void markNotReached(std::uint32_t factoryNumber, const QString& cause);
    // A line write's result for a listed meter (ignored when not listed):
    // its state, the address it answered with, and after a clock write the
    // meter's clock read back with the PC's time then. The other values stay
    // as the survey left them.
    void applyWrite(std::uint32_t factoryNumber, const QString& state, std::optional<std::uint32_t> address,
                    const QDateTime& meterTime = {}, const QDateTime& pcTime = {});
    // Marks, among the rows read in the last survey, those that answered with
    // the same network address.
    void markSharedAddresses();

    // The text a column shows.
    QString text(int row, int column) const;

private:
    QList<SurveyRow> rows_;
};

// "123.45" + "0.5" = "123.95": exact decimal sum of non-negative decimal
// texts; empty when a text is no decimal number.
QString sumDecimals(const QStringList& texts);

}  // namespace solvex
