// A push button with a round lamp at its left. Write buttons light the lamp
// red while their write runs and put it back to its resting colour after.
#pragma once

#include <QPushButton>

namespace solvex {

class RoundIndicator;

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
