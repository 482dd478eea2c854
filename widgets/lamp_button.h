// A push button with a round lamp at its left. Write buttons light the lamp
// red while their write runs and put it back to its resting colour after.
#pragma once

#include "widgets/field_flash.h"

#include <QColor>
#include <QPushButton>

namespace solvex {

class RoundIndicator;

// The lamp colours, one set for every lamp button: the resting colours of
// the write buttons, red while a write runs, and the lime and red a write
// leaves behind (the flash colours of widgets/field_flash.h).
namespace LampColour {
inline const QColor Green(0x00, 0x80, 0x00);   // tariff page and editor at rest
inline const QColor Fuchsia(0xFF, 0x00, 0xFF); // settings, LCD and penalty writes at rest
inline const QColor Blue(0x00, 0x00, 0xFF);
inline const QColor& Red = FlashColour::Red;    // a write running, or failed
inline const QColor& Lime = FlashColour::Lime;  // a write confirmed
}  // namespace LampColour

class LampButton : public QPushButton {
    Q_OBJECT
public:
    explicit LampButton(const QString& text, const QColor& restingColor,
                        QWidget* parent = nullptr);

    QColor lampColor() const;
    void setLampColor(const QColor& color);
    // Red while a write runs; the resting colour otherwise.
    void setRunning(bool running);

private:
    RoundIndicator* lamp_ = nullptr;
    QColor resting_;
};

}  // namespace solvex
