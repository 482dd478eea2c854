/*
 * The limit field holds either a value or a blank. While notRead_ is set, textFromValue returns an
 * empty string, and refreshText writes that text into the line edit after showReading, showNotRead
 * or stepBy changes the flag.
 */
#include "energy/ui/limit_spin_box.h"

#include <QLineEdit>

#include <algorithm>
#include <limits>

namespace solvex {

LimitSpinBox::LimitSpinBox(QWidget* parent) : QSpinBox(parent)
{
    setRange(kMinimum, kMaximum);
    setSingleStep(kStep);
    setValue(kInitial);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Typing or stepping makes the field hold the operator's value.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { notRead_ = false; });
}

void LimitSpinBox::showReading(std::uint32_t limit)
{
    notRead_ = false;
    // Clamped to int's range. A reading of 70000 raises the maximum to 70000, so the value is not
    // clipped.
    const int value = int(std::min<std::uint32_t>(limit, std::uint32_t(std::numeric_limits<int>::max())));
    setMaximum(std::max(kMaximum, value));
    setValue(value);
    refreshText();
}

void LimitSpinBox::showNotRead()
{
    notRead_ = true;
    setMaximum(kMaximum);
    refreshText();
}

QString LimitSpinBox::textFromValue(int value) const
{
    return notRead_ ? QString() : QSpinBox::textFromValue(value);
}

void LimitSpinBox::stepBy(int steps)
{
    // Stepping out of the blank first shows the value still held, so the step starts from that
    // value.
    if (notRead_) {
        notRead_ = false;
        refreshText();
    }
    QSpinBox::stepBy(steps);
}

void LimitSpinBox::refreshText()
{
    lineEdit()->setText(textFromValue(value()));
}

}  // namespace solvex
