// Field backgrounds that tell a result: a colour, or back to the inherited one.
#pragma once

#include <QColor>

#include <optional>

class QWidget;

namespace solvex {

// Paints `widget`'s base colour `colour`, or gives it back the palette it
// inherits when `colour` is empty.
void setFieldBackground(QWidget* widget, const std::optional<QColor>& colour);

}  // namespace solvex
