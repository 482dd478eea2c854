// Module Password: the dialog "  Ввод пароля доступа".
//
// It asks for the meter's password and either opens a read/write session
// with it (the exchange itself is `sendOpenSession`) or sets the tool to
// read-only, sending the close-session command. It also holds the option
// " Сохранять в файл", which decides whether the meter read next is recorded
// in the meter table.
//
// Created once at start-up; `ask()` shows it modally and returns the
// operator's choice. What the dialog needs of the rest of the tool comes in
// through hooks, so it never reaches into the window or the settings.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace solvex {

class MeterLink;

enum class PasswordResult {
    NoChoice,  // closed with the window's close box
    Accepted,  // the meter accepted the password
    ReadOnly,  // "Только Чтение", Esc, Cancel in the wrong-password box, or three wrong tries
};

namespace PasswordText {
inline const QString Caption = QStringLiteral("  Ввод пароля доступа");
inline const QString OpenButton = QStringLiteral("Открыть по паролю");
inline const QString OpenHint = QStringLiteral(" Открыть счетчик \n\rдля Чтения/Записи");
inline const QString ReadOnlyButton = QStringLiteral("Только Чтение");
inline const QString ReadOnlyHint = QStringLiteral(" Открыть счетчик \n\rтолько для Чтения");
inline const QString SaveToFile = QStringLiteral(" Сохранять в файл");
inline const QString SaveToFileHint = QStringLiteral("   Сохранять в файл\n\rинформацию о счетчике");
inline const QString WrongCaption = QStringLiteral("Пароль не верный!");
inline const QString WrongText = QStringLiteral("ОК - Ввести новый пароль. Отмена - Открыть только для чтения.");
// When the password could not be checked (no wrong try is counted).
inline const QString NoAddressText =
    QStringLiteral("Адрес счетчика неизвестен: пароль не отправлен. Выполните \"Проверка обмена\" на странице "
                   "\"Настройки Сом-порта\".");
inline const QString SilentText = QStringLiteral("Счетчик НЕ отвечает! Пароль не проверен.");
inline const QString CutText = QStringLiteral("Ответ счетчика оборван! Пароль не проверен, введите его еще раз.");
}  // namespace PasswordText

// Wrong tries after which the dialog closes read-only without asking.
inline constexpr int kPasswordTries = 3;
inline constexpr int kPasswordDigits = 8;

class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    // `saveToFile`: the check box's state from MyIni.ini Options/Base.
    PasswordDialog(MeterLink& link, bool saveToFile, QWidget* parent = nullptr);

    // ---- hooks ----
    // Stores the check box's state (Options/Base); called at every close.
    std::function<void(bool saveToFile)> storeSaveToFile;
    // Gets the meter table ready for a new record; called when a password
    // was accepted with " Сохранять в файл" checked.
    std::function<void()> prepareRecording;

    // Shows the dialog modally, centred on the desktop, and returns the choice.
    PasswordResult ask();

    PasswordResult result() const { return result_; }
    // The password field's text; the window shows it as the accepted password.
    QString passwordText() const;
    // The last accepted password; survives from one showing to the next.
    std::uint32_t acceptedPassword() const { return acceptedPassword_; }
    bool hasAcceptedPassword() const { return hasAccepted_; }
    // Whether the meter read next is recorded in the meter table.
    bool recordingOn() const { return recordingOn_; }
    bool saveToFile() const;
    int wrongAttempts() const { return wrongAttempts_; }

    QLineEdit* passwordField() const { return field_; }
    QPushButton* openButton() const { return openButton_; }
    QPushButton* readOnlyButton() const { return readOnlyButton_; }
    QCheckBox* saveToFileBox() const { return saveBox_; }

public slots:
    // "Открыть по паролю".
    void openByPassword();
    // "Только Чтение" (also Esc).
    void readOnly();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int code) override;

private:
    void finish(PasswordResult result);
    // A warning box for a password that could not be checked.
    void notify(const QString& text);

    MeterLink& link_;
    QLineEdit* field_ = nullptr;
    QPushButton* openButton_ = nullptr;
    QPushButton* readOnlyButton_ = nullptr;
    QCheckBox* saveBox_ = nullptr;

    PasswordResult result_ = PasswordResult::NoChoice;
    int wrongAttempts_ = 0;
    std::uint32_t acceptedPassword_ = 0;
    bool hasAccepted_ = false;
    bool recordingOn_ = false;
    bool busy_ = false;
};

}  // namespace solvex
