// Result colours of a write shown on the field concerned: the field's
// background turns lime (written) or red (refused) for a while, then goes
// back to the window colour.
#pragma once

#include <QColor>

class QWidget;

namespace solvex {

namespace FlashColour {
inline const QColor Lime(0x00, 0xFF, 0x00);
inline const QColor Red(0xFF, 0x00, 0x00);
}  // namespace FlashColour

// Paints `field`'s background `colour` for `ms`, then restores the colour it
// had before. A new flash during one replaces it; the colour restored is the
// one from before the first.
void flashBackground(QWidget* field, const QColor& colour, int ms);

// The background colour a field shows now.
QColor backgroundOf(const QWidget* field);

}  // namespace solvex
