// A password field: the digits are masked on screen, and a button with an
// eye at the field's right shows them while it is pressed in, on the
// operator's own request.
#pragma once

class QAction;
class QLineEdit;

namespace solvex {

// Masks `field` and adds the reveal button; returns its action (checkable,
// object name "revealPassword").
QAction* makeSecretField(QLineEdit* field);
// Masks the field again and releases its reveal button.
void maskSecretField(QLineEdit* field);

}  // namespace solvex
