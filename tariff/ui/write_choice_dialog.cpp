/*
 * Asks, in a modal dialog, whether to write only the used schedules or all of them. ask()
 * refreshes the explanation, centres the dialog on the primary screen and runs exec(). Acceptance
 * becomes a WriteMode and anything else an empty optional. Esc is swallowed, and close requests
 * are ignored unless one of the two buttons first set byButton_. ask() clears that flag before
 * each run.
 */
#include "tariff/ui/write_choice_dialog.h"

#include "widgets/ui_text.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace solvex {

WriteChoiceDialog::WriteChoiceDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("Message_SutTR"));
    setWindowTitle(WriteChoiceText::Caption);
    setModal(true);

    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("modeGroup"));
    group->setAccessibleName(WriteChoiceText::Caption);
    usedOnly_ = new QRadioButton(WriteChoiceText::UsedOnly, group);
    usedOnly_->setObjectName(QStringLiteral("usedOnly"));
    all_ = new QRadioButton(WriteChoiceText::All, group);
    all_->setObjectName(QStringLiteral("all"));
    // Nothing in ask() resets the radio buttons, so the mode picked in one run is still selected
    // when the dialog is next asked.
    usedOnly_->setChecked(true);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(usedOnly_);
    groupLayout->addWidget(all_);

    explanation_ = new QLabel(this);
    explanation_->setObjectName(QStringLiteral("explanation"));
    explanation_->setFrameShape(QFrame::Panel);
    explanation_->setFrameShadow(QFrame::Sunken);
    explanation_->setMargin(6);

    ok_ = new QPushButton(WriteChoiceText::Ok, this);
    ok_->setObjectName(QStringLiteral("ok"));
    ok_->setDefault(true);
    cancel_ = new QPushButton(WriteChoiceText::Cancel, this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(explanation_);
    layout->addLayout(buttons);
    // With SetFixedSize the dialog keeps its layout's size hint, so the length of the explanation
    // text sets the dialog's size.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The flag is set before accept() so that closeEvent lets a close caused by the button
    // through.
    connect(ok_, &QPushButton::clicked, this, [this] {
        byButton_ = true;
        accept();
    });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        byButton_ = true;
        reject();
    });
}

// The two radio buttons share one group and are exclusive, so any state other than all_ checked
// counts as UsedOnly.
WriteMode WriteChoiceDialog::mode() const { return all_->isChecked() ? WriteMode::All : WriteMode::UsedOnly; }

std::optional<WriteMode> WriteChoiceDialog::ask()
{
    explanation_->setText(uiText(WriteChoiceText::Explanation));
    explanation_->setAccessibleDescription(explanation_->text());
    // Resizing after the new text and before centring keeps the centred frame matched to the final
    // size.
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = rect();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // Clearing the flag on every run stops a button press from an earlier run from letting a
    // title-bar close through.
    byButton_ = false;
    const int result = exec();
    if (result != QDialog::Accepted)
        return std::nullopt;
    return mode();
}

void WriteChoiceDialog::keyPressEvent(QKeyEvent* event)
{
    // Esc does not close it: only the two buttons do.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void WriteChoiceDialog::closeEvent(QCloseEvent* event)
{
    // A close from the title bar or the system is refused until a button has been pressed.
    if (!byButton_)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

}  // namespace solvex
