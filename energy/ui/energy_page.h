// Page 2 ("En"): energy by tariff register, the tariff in force and the
// penalty (5th) tariff with its 3-minute power limit.
//
// The window runs the page read (`ReadEnergyPage`) around the waiting page
// and hands the result to `showReading`. The page itself runs the two
// writes of its controls: the penalty check box (`SetMeterFlag`, mask 0x10)
// and "Записать" (`WritePowerLimit`).
#pragma once

#include "energy/energy_read.h"
#include "widgets/not_read_check_box.h"

#include <QColor>
#include <QWidget>

#include <array>
#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace solvex {

class HelpPanel;
class LampButton;
class LimitSpinBox;
class MeterLink;
class RoundIndicator;
class SevenSegmentDisplay;

namespace EnergyText {
inline const QString TariffCount = QStringLiteral("  Максимальное число тарифов: ");
inline const QString CurrentTariff = QStringLiteral("  Действующий тариф: ");
inline const QString EnergyPanel = QStringLiteral(" Показания  накопленной  энергии    по тарифам, кВт/ч");
inline const QString TariffRow = QStringLiteral("Тариф № %1");
inline const QString PenaltyPanel = QStringLiteral("5 тариф (штрафной)");
inline const QString PenaltyBox = QStringLiteral("Задействовать 5-й тариф");
inline const QString PenaltyOn = QStringLiteral("5-й тариф Задействован");
inline const QString PenaltyOff = QStringLiteral("5-й тариф Не Задействован");
inline const QString LampOn = QStringLiteral("Штрафной тариф задействован");
inline const QString LampOff = QStringLiteral("Штрафной тариф не задействован");
inline const QString LimitLabel = QStringLiteral("Предел 3-х минутной мощности, Вт/ч");
inline const QString Write = QStringLiteral("Записать");
inline const QString Reread = QStringLiteral("Перечитать");
inline const QString Help = QStringLiteral(
    "\n\rВ счётчике реализована поддержка\n\rтак называемого “Штрафного тарифа”.\n\r"
    "Это отдельный накопительный регистр\n\r - 5-й тариф.\n\rЕго предназначение -\n\r"
    "вести учёт потреблённой электроэнергии\n\rв момент превышения установленного\n\r"
    "порога “Предел 3-минутной мощности”.");
// A display before the first read.
inline const QString Zero = QStringLiteral("0.00");
// A display whose value the last read did not give (no reply, or bytes
// that are not decimal digits).
inline const QString NotRead = QStringLiteral("-.--");
// Panel 2 when "Записать" finds no limit read from the meter.
inline const QString LimitNotRead =
    QStringLiteral("Предел мощности не прочитан: запись не выполнена. Нажмите \"Перечитать\" ");
// Hint of the tariff-count field when the meter has more registers than
// the page has displays.
inline const QString MoreTariffs = QStringLiteral("Тарифов в ответе счетчика: %1; показаны тарифы № 0 - 5");
}  // namespace EnergyText

class EnergyPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWriteFlashMs = 500;

    explicit EnergyPage(MeterLink& link, QWidget* parent = nullptr);

    // Step 1 of the page read: the status lamp goes out of sight.
    void beginRead();
    // Shows what the page read found. Values the read did not get are shown
    // as not read: an empty field, "-.--" on a dimmed display, a blank
    // limit, a check box in its third (unknown) state.
    void showReading(const EnergyPageReading& reading);

    // ---- operations of the controls ----
    // The operator toggled the check box (a click, a key, an assistive
    // technology's toggle); `checked` is its new state.
    void penaltyClicked(bool checked);
    // "Записать".
    void writeLimitClicked();

    // ---- controls ----
    QLineEdit* tariffCountEdit() const { return tariffCount_; }
    QLineEdit* currentTariffEdit() const { return currentTariff_; }
    SevenSegmentDisplay* energyDisplay(int tariff) const { return displays_.at(tariff); }
    QGroupBox* energyPanel() const { return energyPanel_; }
    QGroupBox* penaltyPanel() const { return penaltyPanel_; }
    QCheckBox* penaltyBox() const { return penaltyBox_; }
    RoundIndicator* penaltyLamp() const { return lamp_; }
    LimitSpinBox* limitEdit() const { return limit_; }
    LampButton* writeButton() const { return write_; }  // LEDButton: "Записать"
    QPushButton* rereadButton() const { return reread_; }
    HelpPanel* helpPanel() const { return help_; }

signals:
    // "Перечитать": the window runs the page read.
    void rereadClicked();

private:
    void showPenaltyState(bool inUse);
    void showPenaltyFromRead(const std::optional<bool>& inUse);
    void showEnergies(const std::optional<TariffEnergies>& energies);

    MeterLink& link_;
    QLineEdit* tariffCount_ = nullptr;
    QLineEdit* currentTariff_ = nullptr;
    std::array<SevenSegmentDisplay*, kEnergyDisplays> displays_{};
    QGroupBox* energyPanel_ = nullptr;
    QGroupBox* penaltyPanel_ = nullptr;
    NotReadCheckBox* penaltyBox_ = nullptr;
    RoundIndicator* lamp_ = nullptr;
    LimitSpinBox* limit_ = nullptr;
    LampButton* write_ = nullptr;
    QPushButton* reread_ = nullptr;
    HelpPanel* help_ = nullptr;
};

}  // namespace solvex
