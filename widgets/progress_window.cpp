/*
 * Builds the window-modal progress dialog and registers it with the operation gate so that its
 * input passes during link waits. A cancel request only sets a flag, which the running operation
 * polls through cancelRequested. The dialog is held in a QPointer, so once it is destroyed
 * elsewhere, step, requestCancel and the destructor skip the widget work, while the flag and
 * stepObserver still work.
 */
#include "widgets/progress_window.h"

#include "widgets/operation_gate.h"

#include <QAccessible>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace solvex {

// One hook shared by every instance; it stays empty unless something sets it.
std::function<void(ProgressWindow&, const QString&, int, int)> ProgressWindow::stepObserver;

ProgressWindow::ProgressWindow(QWidget* parent, const QString& title)
{
    dialog_ = new QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    dialog_->setWindowTitle(title);
    dialog_->setWindowModality(Qt::WindowModal);
    dialog_->setAccessibleName(title);
    // A window of its own does not inherit the main window's look: take it.
    if (parent) {
        dialog_->setFont(parent->window()->font());
        dialog_->setPalette(parent->window()->palette());
    }

    auto* layout = new QVBoxLayout(dialog_);
    text_ = new QLabel(title, dialog_);
    text_->setMinimumWidth(360);
    bar_ = new QProgressBar(dialog_);
    // A range of 0..0 makes the bar a busy indicator until step gives a positive total.
    bar_->setRange(0, 0);
    bar_->setAccessibleName(title);
    cancel_ = new QPushButton(ProgressText::Cancel, dialog_);
    cancel_->setAccessibleName(ProgressText::Cancel);
    layout->addWidget(text_);
    layout->addWidget(bar_);
    layout->addWidget(cancel_, 0, Qt::AlignHCenter);

    // Every way of asking to stop (the button, Esc, the close box) only
    // sets the flag: the operation stops between exchanges.
    QObject::connect(cancel_, &QPushButton::clicked, dialog_, [this] { requestCancel(); });
    QObject::connect(dialog_, &QDialog::rejected, dialog_, [this] {
        // Rejecting hides the dialog; showing it again keeps it on screen until the destructor
        // removes it.
        requestCancel();
        if (dialog_)
            dialog_->show();  // stays until the operation has stopped
    });

    // Registered before show so the dialog's own input passes as soon as it appears; the
    // destructor unregisters it.
    OperationGate::allow(dialog_);
    dialog_->adjustSize();
    if (parent) {
        const QRect area = parent->window()->geometry();
        // Centres the dialog on the parent's top-level window: over a window spanning x 100..899,
        // a 400-wide dialog gets 499 - 199, a left edge at 300.
        dialog_->move(area.center() - dialog_->rect().center());
    }
    dialog_->show();
}

ProgressWindow::~ProgressWindow()
{
    if (dialog_) {
        // Unregistered and hidden before the dialog is deleted.
        OperationGate::disallow(dialog_);
        dialog_->hide();
        delete dialog_;
    }
}

void ProgressWindow::step(const QString& text, int done, int total)
{
    if (dialog_) {
        // Once cancelled, each later step keeps showing the stopping text instead of the
        // operation's text.
        text_->setText(cancelled_ ? ProgressText::Cancelling : text);
        text_->setAccessibleDescription(text_->text());
        // A positive total gives a determinate bar with done clamped, so 12 of 10 shows full; a
        // total of zero or less returns it to the busy bar.
        if (total > 0) {
            bar_->setRange(0, total);
            bar_->setValue(std::min(done, total));
        } else {
            bar_->setRange(0, 0);
        }
        // The name-change event is sent only while assistive technology is active, so a screen
        // reader announces each new step.
        if (QAccessible::isActive()) {
            QAccessibleEvent ev(text_, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&ev);
        }
    }
    if (stepObserver)
        stepObserver(*this, text, done, total);
}

void ProgressWindow::requestCancel()
{
    // A repeated request, such as the button and then Esc, does nothing more.
    if (cancelled_)
        return;
    cancelled_ = true;
    if (dialog_) {
        // The disabled button shows that the request was taken; the flag is never cleared.
        cancel_->setEnabled(false);
        text_->setText(ProgressText::Cancelling);
        text_->setAccessibleDescription(text_->text());
    }
}

}  // namespace solvex
