/*
 * Builds the password dialog and runs its exchanges with the meter. `ask` resets the per-showing
 * state, centres the dialog and blocks in `exec`. The open button sends the typed password and
 * either ends the dialog with a result or keeps it open. The read-only button and Esc send the
 * close-session command and end read-only. Each ending through `finish` or the close box sets
 * `result_` before `done`, which decides recording and calls the hooks. `busy_` drops clicks and
 * refuses the close box while an exchange runs.
 */
#include "session/ui/password_dialog.h"

#include "link/meter_link.h"
#include "session/password_exchange.h"
#include "session/session_ops.h"
#include "widgets/operation_gate.h"
#include "widgets/ui_text.h"
#include "widgets/error_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVBoxLayout>

namespace solvex {

PasswordDialog::PasswordDialog(MeterLink& link, bool saveToFile, QWidget* parent)
    : QDialog(parent), link_(link)
{
    setObjectName(QStringLiteral("Password"));
    setWindowTitle(PasswordText::Caption);
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("passwordField"));
    // The password is a secret on screen: shown masked.
    field_->setEchoMode(QLineEdit::Password);
    // Together with the validator, the field holds only 0 to 8 digits, so an empty field is
    // possible but a letter is not.
    field_->setMaxLength(kPasswordDigits);
    field_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("\\d{0,%1}").arg(kPasswordDigits)), field_));
    field_->setAlignment(Qt::AlignCenter);
    QFont big = field_->font();
    big.setPointSize(16);
    big.setBold(true);
    field_->setFont(big);
    field_->setMinimumHeight(36);
    // The field has no label of its own: the dialog's caption names it.
    field_->setAccessibleName(PasswordText::Caption.trimmed());

    openButton_ = new QPushButton(PasswordText::OpenButton, this);
    openButton_->setObjectName(QStringLiteral("openByPassword"));
    openButton_->setToolTip(uiText(PasswordText::OpenHint));
    // As the default button, Enter in the field runs `openByPassword`; the read-only button is
    // kept from taking Enter when it has focus.
    openButton_->setDefault(true);
    openButton_->setAutoDefault(true);

    readOnlyButton_ = new QPushButton(PasswordText::ReadOnlyButton, this);
    readOnlyButton_->setObjectName(QStringLiteral("readOnly"));
    readOnlyButton_->setToolTip(uiText(PasswordText::ReadOnlyHint));
    readOnlyButton_->setAutoDefault(false);

    saveBox_ = new QCheckBox(PasswordText::SaveToFile, this);
    saveBox_->setObjectName(QStringLiteral("saveToFile"));
    saveBox_->setToolTip(uiText(PasswordText::SaveToFileHint));
    saveBox_->setChecked(saveToFile);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(openButton_);
    buttons->addWidget(readOnlyButton_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->setSpacing(10);
    layout->addWidget(field_);
    layout->addLayout(buttons);
    layout->addWidget(saveBox_);
    setFixedSize(300, 150);

    connect(openButton_, &QPushButton::clicked, this, &PasswordDialog::openByPassword);
    connect(readOnlyButton_, &QPushButton::clicked, this, &PasswordDialog::readOnly);
}

QString PasswordDialog::passwordText() const { return field_->text(); }

bool PasswordDialog::saveToFile() const { return saveBox_->isChecked(); }

PasswordResult PasswordDialog::ask()
{
    // Only the result and the count of wrong tries start afresh at each showing; the accepted
    // password and recording state carry over.
    result_ = PasswordResult::NoChoice;
    wrongAttempts_ = 0;
    saveBox_->setText(PasswordText::SaveToFile);
    saveBox_->setToolTip(uiText(PasswordText::SaveToFileHint));

    // With no primary screen the dialog stays where it was.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    field_->setFocus();
    exec();
    return result_;
}

void PasswordDialog::openByPassword()
{
    if (OperationGate::refused())
        return;
    // A click that arrives while an exchange is still running is dropped.
    if (busy_)
        return;
    const QString text = field_->text();
    // An empty field sends nothing and counts no try.
    if (text.isEmpty())
        return;

    bool ok = false;
    std::uint64_t password = text.toULongLong(&ok);
    // If the text does not convert, a beep is given and 0 is sent in its place.
    if (!ok) {
        QApplication::beep();
        password = 0;
    }

    busy_ = true;
    const OpenSessionResult reply = sendOpenSession(link_, password);
    busy_ = false;

    // The adapter vanished: whatever the dialog was told, no meter heard the
    // password; say which port is gone instead of blaming the password.
    const QString lost = link_.port().deviceLostText();
    // Only a NotSent or Silent reply is turned into the lost-device message; other replies with a
    // lost device go through the normal handling below.
    if (!lost.isEmpty() && (reply.reply == PasswordReply::NotSent || reply.reply == PasswordReply::Silent)) {
        notify(lost.trimmed());
        finish(PasswordResult::NoChoice);
        return;
    }
    if (reply.reply == PasswordReply::NotSent) {
        if (link_.otherMeterFound()) {
            // Another meter is on the line; the window opens it next.
            finish(PasswordResult::NoChoice);
            return;
        }
        if (!link_.addressKnown()) {
            // Nothing was sent: only a link check can tell where the meter is.
            notify(PasswordText::NoAddressText);
            finish(PasswordResult::NoChoice);
            return;
        }
        // The idle re-open got no answer: the meter is silent, which says
        // nothing about the password.
        notify(PasswordText::SilentText);
        return;
    }
    // A cut reply counts no wrong try and leaves the dialog open for another attempt.
    if (reply.reply == PasswordReply::Cut) {
        notify(PasswordText::CutText);
        field_->setFocus();
        return;
    }

    // Each silent reply counts as a wrong try: tries 1 and 2 show the warning box, and try 3
    // (kPasswordTries) ends read-only without asking, with saving unchecked.
    if (reply.reply == PasswordReply::Silent) {
        ++wrongAttempts_;
        if (wrongAttempts_ >= kPasswordTries) {
            saveBox_->setChecked(false);
            finish(PasswordResult::ReadOnly);
            return;
        }
        QMessageBox box(QMessageBox::Warning, PasswordText::WrongCaption, PasswordText::WrongText,
                        QMessageBox::Ok | QMessageBox::Cancel, this);
        box.setObjectName(QStringLiteral("wrongPasswordBox"));
        box.setDefaultButton(QMessageBox::Ok);
        // OK keeps the dialog open with the text selected, so typing replaces it; Cancel ends
        // read-only.
        if (box.exec() == QMessageBox::Ok) {
            field_->setFocus();
            field_->selectAll();
            return;
        }
        finish(PasswordResult::ReadOnly);
        return;
    }

    if (reply.accepted) {
        // At most 8 digits (99999999) fits in 32 bits, so the cast keeps the value.
        acceptedPassword_ = static_cast<std::uint32_t>(password);
        hasAccepted_ = true;
        finish(PasswordResult::Accepted);
    }
    // Any other answer (a non-zero status is in panel 2): the dialog stays.
}

void PasswordDialog::notify(const QString& text)
{
    showErrorBox(this, text, QStringLiteral("passwordNotCheckedBox"));
}

void PasswordDialog::readOnly()
{
    if (OperationGate::refused())
        return;
    if (busy_)
        return;
    // Unchecking first makes `done` store false and turn recording off.
    saveBox_->setChecked(false);
    busy_ = true;
    // The close reply is not looked at: the dialog ends read-only whatever the meter answered.
    closeMeterSession(link_);
    busy_ = false;
    finish(PasswordResult::ReadOnly);
}

void PasswordDialog::finish(PasswordResult result)
{
    result_ = result;
    // Both ReadOnly and NoChoice map to Rejected, so callers must read `result_` to tell them
    // apart.
    done(result == PasswordResult::Accepted ? QDialog::Accepted : QDialog::Rejected);
}

void PasswordDialog::keyPressEvent(QKeyEvent* event)
{
    // Plain Esc acts as the read-only button instead of QDialog's own reject; Esc with a modifier
    // goes to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        readOnly();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PasswordDialog::closeEvent(QCloseEvent* event)
{
    // The close box is refused while an exchange runs, so the dialog cannot end under it.
    if (busy_) {
        event->ignore();
        return;
    }
    // The window's close box: no choice was made.
    result_ = PasswordResult::NoChoice;
    QDialog::closeEvent(event);
}

void PasswordDialog::done(int code)
{
    // Runs for every ending, including the close box through the base class's reject. Recording
    // turns on only for Accepted with the box checked, and the box's state is stored each time.
    wrongAttempts_ = 0;
    switch (result_) {
    case PasswordResult::Accepted:
        recordingOn_ = saveBox_->isChecked();
        if (recordingOn_ && prepareRecording)
            prepareRecording();
        break;
    case PasswordResult::ReadOnly:
    case PasswordResult::NoChoice:
        recordingOn_ = false;
        break;
    }
    if (storeSaveToFile)
        storeSaveToFile(saveBox_->isChecked());
    QDialog::done(code);
}

}  // namespace solvex
