// Page 1 ("Par"): the meter's identity, numbers, dates, clock, exchange
// timing and flags, as read by `ParamReader::Read_Param`.
//
// The page only shows what operations return. Its buttons and check boxes
// emit signals; the window connects them to the operations of the later
// features (changing identifiers, the clock, flags, resetting errors).
#pragma once

#include "parameters/read_param.h"
#include "widgets/not_read_check_box.h"

#include <QList>
#include <optional>
#include <QWidget>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QFrame;

namespace solvex {

class RoundIndicator;
class LampButton;

class ParametersPage : public QWidget {
    Q_OBJECT
public:
    explicit ParametersPage(QWidget* parent = nullptr);

    // Fills every field from a read. Fields whose value is missing are
    // emptied; the difference field keeps its text when the clock reading
    // says so. Sets the flag boxes through `setFlags`.
    void showIdentity(const MeterIdentity& identity);
    // The fields of one step of the read (bind to `ParamReader::stepSink`).
    void showStep(const MeterIdentity& identity, ParamStep step);
    // The clock fields alone (the clock refresh uses this too).
    void showClock(const ClockReading& clock);
    // Sets the two flag boxes, their indicators and the season caption
    // without emitting their click signals (reading never writes).
    void setFlags(const MeterFlags& flags);
    // Factory number read during an idle re-open (link's factoryNumberSink).
    void showFactoryNumber(std::uint32_t number);
    // Appends a repeat number to the firmware-version field (link's
    // repeatTraceSink).
    void appendRepeatTrace(int repeat);
    // The password the session was opened with. The field masks it; its
    // eye button shows the digits on the operator's request.
    void setPasswordText(const QString& password);
    QString passwordText() const;

    // A re-read of the clock ("Обновить", the date/time dialog): the date
    // always, the time only when `withTime` (the dialog shows it while it is
    // open), the difference when the reading has one.
    void showClockRefresh(const ClockReading& clock, bool withTime);
    // After the operator switched a flag: box, lamp and caption of the state
    // the meter now has ("Переход зима/лето разрешен"/"запрещен"; "Сезон
    // Лето"/"Сезон Зима"). Sets the box without emitting its click signal.
    void showSeasonChange(bool allowed);
    void showSeason(bool summer);
    // Puts a box back as it showed the meter before a toggle whose switch
    // could not be confirmed (its third state when that was not known),
    // leaving its lamp and caption.
    void restoreSeasonChangeBox();
    void restoreSeasonBox();
    // The meter's setting is not known (no reading, or a switch whose reply
    // was cut off and whose re-read failed): the box in its third state, the
    // lamp grey and a caption that claims no state.
    void showSeasonChangeNotRead();
    void showSeasonNotRead();
    // A clock re-read that got no reply: time, date and difference emptied.
    void showClockNotRead();

    // Read-only window: hides the "Изменить" buttons, the password field and
    // its label and the error-reset group; disables the flag panels.
    // Read/write undoes it and hides the error-reset result pictures.
    void setReadOnly(bool readOnly);
    // The error-reset group is shown only at access level 1.
    void setErrorResetVisible(bool visible);
    // Result of "Обнулить": tick when accepted, cross otherwise.
    void showErrorResetResult(bool accepted);
    void hideErrorResetResult();

    // ---- fields ----
    QLineEdit* ESBPosEdit6() const { return factoryNumberEdit_; }  // "Заводской №"
    QLineEdit* networkAddressEdit() const { return networkAddressEdit_; }
    QLineEdit* subscriberEdit() const { return subscriberEdit_; }
    QLineEdit* passwordEdit() const { return passwordEdit_; }     // "Пароль счетчика"
    QLabel* passwordLabel() const { return passwordLabel_; }
    QLineEdit* Edit8() const { return firmwareEdit_; }            // "Версия прошивки"
    QLineEdit* manufactureDateEdit() const { return manufactureDateEdit_; }
    QLineEdit* initiationDateEdit() const { return initiationDateEdit_; }
    QLineEdit* meterConstantEdit() const { return meterConstantEdit_; }
    QLineEdit* meterTimeEdit() const { return meterTimeEdit_; }
    QLineEdit* meterDateEdit() const { return meterDateEdit_; }
    QLineEdit* clockDifferenceEdit() const { return clockDifferenceEdit_; }
    QLineEdit* autoCloseEdit() const { return autoCloseEdit_; }     // "Таз, сек"
    QLineEdit* byteGapEdit() const { return byteGapEdit_; }         // "Тр1, мс"
    QLineEdit* answerPauseEdit() const { return answerPauseEdit_; } // "Тр2, мс"

    // ---- controls ----
    LampButton* changeSubscriberButton() const { return changeSubscriber_; }  // LEDButton2
    LampButton* changeAddressButton() const { return changeAddress_; }        // LEDButton5
    LampButton* changePasswordButton() const { return changePassword_; }      // LEDButton6
    LampButton* changeClockButton() const { return changeClock_; }
    QPushButton* refreshClockButton() const { return refreshClock_; }         // "Обновить"
    QCheckBox* seasonChangeBox() const { return seasonChangeBox_; }           // "Переход Зима/Лето"
    QCheckBox* seasonBox() const { return seasonBox_; }                       // "Сезон Зима"/"Сезон Лето"
    RoundIndicator* seasonChangeIndicator() const { return seasonChangeLamp_; }
    RoundIndicator* seasonIndicator() const { return seasonLamp_; }
    QFrame* seasonChangePanel() const { return seasonChangePanel_; }
    QFrame* seasonPanel() const { return seasonPanel_; }
    QGroupBox* errorResetGroup() const { return errorResetGroup_; }           // "Обнуление ошибок"
    QPushButton* resetErrorsButton() const { return resetErrors_; }           // "Обнулить"
    QLabel* errorResetAcceptedPicture() const { return resetAccepted_; }
    QLabel* errorResetRefusedPicture() const { return resetRefused_; }
    // Shows the password digits while checked.
    QAction* revealPasswordAction() const { return revealPassword_; }

    // The write buttons hidden in a read-only session.
    QList<QWidget*> writeButtons() const;

signals:
    void changeSubscriberClicked();
    void changeAddressClicked();
    void changePasswordClicked();
    void changeClockClicked();
    void refreshClockClicked();
    // The operator toggled a flag box (a click, a key, an assistive
    // technology's toggle); `checked` is its new state. Never emitted when a
    // read sets the boxes.
    void seasonChangeClicked(bool checked);
    void seasonClicked(bool checked);
    void resetErrorsClicked();

private:
    QLineEdit* factoryNumberEdit_ = nullptr;
    QLineEdit* networkAddressEdit_ = nullptr;
    QLineEdit* subscriberEdit_ = nullptr;
    QLineEdit* passwordEdit_ = nullptr;
    QLabel* passwordLabel_ = nullptr;
    QLineEdit* firmwareEdit_ = nullptr;
    QLineEdit* manufactureDateEdit_ = nullptr;
    QLineEdit* initiationDateEdit_ = nullptr;
    QLineEdit* meterConstantEdit_ = nullptr;
    QLineEdit* meterTimeEdit_ = nullptr;
    QLineEdit* meterDateEdit_ = nullptr;
    QLineEdit* clockDifferenceEdit_ = nullptr;
    QLineEdit* autoCloseEdit_ = nullptr;
    QLineEdit* byteGapEdit_ = nullptr;
    QLineEdit* answerPauseEdit_ = nullptr;
    LampButton* changeSubscriber_ = nullptr;
    LampButton* changeAddress_ = nullptr;
    LampButton* changePassword_ = nullptr;
    LampButton* changeClock_ = nullptr;
    QPushButton* refreshClock_ = nullptr;
    NotReadCheckBox* seasonChangeBox_ = nullptr;
    NotReadCheckBox* seasonBox_ = nullptr;
    // What each box shows of the meter; empty: not known.
    std::optional<bool> shownSeasonChange_;
    std::optional<bool> shownSeason_;
    RoundIndicator* seasonChangeLamp_ = nullptr;
    RoundIndicator* seasonLamp_ = nullptr;
    QFrame* seasonChangePanel_ = nullptr;
    QFrame* seasonPanel_ = nullptr;
    QGroupBox* errorResetGroup_ = nullptr;
    QPushButton* resetErrors_ = nullptr;
    QLabel* resetAccepted_ = nullptr;
    QLabel* resetRefused_ = nullptr;
    QAction* revealPassword_ = nullptr;
};

}  // namespace solvex
