// Module Write_Date_Time: the dialog "Запись даты / времени " that sets the
// meter clock from the workstation clock.
//
// It holds the write mode ("Записать в счетчик": "Время", "Дату / Время",
// "Дату"), the time-zone correction (−12..+12 hours, not for "Дату"), the
// meter time and its difference from the workstation clock as the last
// re-read found them, and the button that opens the system's date and time
// settings. While it is shown, its caption is a clock of the workstation's
// date and time, updated every 50 ms by a timer (which, like every timer,
// stands still during an exchange).
//
// The exchanges come in through hooks bound by the main window: the re-read
// and compare (run when the dialog opens), the write, and the opening of the
// system settings.
#pragma once

#include "parameters/clock_ops.h"

#include <QDialog>

#include <functional>

class QButtonGroup;
class QFrame;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

namespace solvex {

namespace DateTimeText {
inline const QString Caption = QStringLiteral("Запись даты / времени ");
inline const QString ModeGroup = QStringLiteral("Записать в счетчик");
inline const QString ModeTime = QStringLiteral("Время");
inline const QString ModeDateTime = QStringLiteral("Дату / Время");
inline const QString ModeDate = QStringLiteral("Дату");
inline const QString CorrectionPanel = QStringLiteral("поправка к часовому поясу");
inline const QString WriteButton = QStringLiteral("Запись");
// Shown as the button's hint after its first mouse release.
inline const QString WriteHint = QStringLiteral("Запись системных\r\nдаты/времени\r\nв счетчик");
inline const QString MeterTime = QStringLiteral("Время счетчика");
inline const QString SystemSettingsButton = QStringLiteral("Редактировать\n\rсистемные\n\rдату/время");
}  // namespace DateTimeText

inline constexpr int kCaptionClockMs = 50;
// Result colours on the meter-time field.
inline constexpr int kClockWrittenFlashMs = 2000;
inline constexpr int kClockRefusedFlashMs = 1000;

// The caption of the running caption clock:
// "  dd.mm.yyyy ddd   hh:mm:ss", with Russian day names.
QString captionClockText(const QDateTime& now);

class DateTimeDialog : public QDialog {
    Q_OBJECT
public:
    explicit DateTimeDialog(QWidget* parent = nullptr);

    // ---- hooks ----
    // The workstation clock for the caption.
    PcClock pcClock = [] { return QDateTime::currentDateTime(); };
    // The re-read and compare, run once the dialog is open.
    std::function<void()> refreshClock;
    // The write of the clock in a mode with a correction.
    std::function<ClockWriteOutcome(ClockWriteMode mode, int correctionHours)> writeClock;
    // Opens the system's date and time settings; false with a message to
    // show when it cannot.
    std::function<bool(QString* message)> openSystemSettings;

    // Shows the dialog modally, centred on the main window; returns when it
    // has closed.
    void ask();

    // Set while the dialog is shown: the re-read then puts the meter time
    // into this dialog's field instead of the main window's.
    bool isOpenMark() const { return openMark_; }

    ClockWriteMode mode() const;
    void setMode(ClockWriteMode mode);
    int correctionHours() const;

    // The re-read's results.
    void showMeterTime(const QString& text);
    void showDifference(const QString& text);

    QGroupBox* modeGroup() const { return modeBox_; }
    QRadioButton* modeButton(ClockWriteMode mode) const;
    QFrame* correctionPanel() const { return correctionPanel_; }
    QSpinBox* correctionSpin() const { return correction_; }
    QPushButton* writeButton() const { return write_; }
    QLineEdit* meterTimeField() const { return meterTime_; }
    QLineEdit* differenceField() const { return difference_; }
    QPushButton* systemSettingsButton() const { return systemSettings_; }
    QTimer* captionClock() const { return captionClock_; }

public slots:
    // "Запись".
    void write();
    // "Редактировать системные дату/время".
    void editSystemClock();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void done(int result) override;

private:
    void tick();
    void stopClock();

    QGroupBox* modeBox_ = nullptr;
    QButtonGroup* modes_ = nullptr;
    QFrame* correctionPanel_ = nullptr;
    QSpinBox* correction_ = nullptr;
    QPushButton* write_ = nullptr;
    QLineEdit* meterTime_ = nullptr;
    QLineEdit* difference_ = nullptr;
    QPushButton* systemSettings_ = nullptr;
    QTimer* captionClock_ = nullptr;
    bool openMark_ = false;
    bool closing_ = false;
};

}  // namespace solvex
