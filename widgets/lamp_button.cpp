/*
 * A push button with a RoundIndicator laid out at its left edge. The lamp colour is either set
 * directly or switched between red and the resting colour given at construction.
 */
#include "widgets/lamp_button.h"

#include "widgets/round_indicator.h"

#include <QHBoxLayout>

namespace solvex {

LampButton::LampButton(const QString& text, const QColor& restingColor, QWidget* parent)
    : QPushButton(text, parent), resting_(restingColor)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 0, 0);
    lamp_ = new RoundIndicator(this);
    lamp_->setFixedSize(11, 11);
    // Clicks on the lamp reach the button underneath.
    lamp_->setAttribute(Qt::WA_TransparentForMouseEvents);
    lamp_->setColor(restingColor);
    row->addWidget(lamp_, 0, Qt::AlignVCenter);
    row->addStretch();
    setMinimumWidth(fontMetrics().horizontalAdvance(text) + 36);
}

QColor LampButton::lampColor() const { return lamp_->color(); }

void LampButton::setLampColor(const QColor& color) { lamp_->setColor(color); }

void LampButton::setRunning(bool running) { lamp_->setColor(running ? LampColour::Red : resting_); }

}  // namespace solvex
