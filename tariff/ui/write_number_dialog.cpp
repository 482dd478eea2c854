/*
 * A modal dialog that asks the operator to confirm writing a changed daily schedule and lets them
 * change the number it is written under. The constructor builds the labels, the spin box and the
 * two buttons in a fixed-size grid. Each call to ask puts the given number into the first line and
 * the spin box, runs the dialog, and returns the spin box's value only when the dialog was
 * accepted.
 */
#include "tariff/ui/write_number_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace solvex {

WriteNumberDialog::WriteNumberDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Write_SutTR"));
    setWindowTitle(WriteNumberText::Caption);
    setModal(true);

    line1_ = new QLabel(this);
    auto* line2 = new QLabel(WriteNumberText::Line2, this);
    auto* line3 = new QLabel(WriteNumberText::Line3, this);
    number_ = new QSpinBox(this);
    number_->setObjectName(QStringLiteral("number"));
    // QSpinBox clamps values set from code. So ask(0) shows 1 and ask(15) shows 12, while the
    // first line still prints the number that was passed.
    number_->setRange(1, 12);
    // Changed by the arrows only.
    if (auto* edit = number_->findChild<QLineEdit*>())
        edit->setReadOnly(true);
    number_->setAccessibleName(WriteNumberText::Line3);
    line3->setBuddy(number_);
    write_ = new QPushButton(WriteNumberText::Write, this);
    write_->setObjectName(QStringLiteral("write"));
    write_->setDefault(true);
    cancel_ = new QPushButton(WriteNumberText::Cancel, this);
    cancel_->setObjectName(QStringLiteral("cancel"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(line1_, 0, 0, 1, 2);
    grid->addWidget(line2, 1, 0, 1, 2);
    grid->addWidget(line3, 2, 0);
    grid->addWidget(number_, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(write_);
    buttons->addWidget(cancel_);
    grid->addLayout(buttons, 3, 0, 1, 2);
    // SetFixedSize keeps the dialog at the layout's size hint, so the operator cannot resize it.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    connect(write_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

std::optional<int> WriteNumberDialog::ask(int number)
{
    line1_->setText(WriteNumberText::Line1 + QString::number(number));
    number_->setValue(number);
    // "Отменить", Escape and the close box all end in reject, so every exit except "Записать"
    // gives an empty result.
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return number_->value();
}

}  // namespace solvex
