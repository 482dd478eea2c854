// The tool's message boxes titled "Ошибка": a refusal or a failure the
// operator must acknowledge before going on.
#pragma once

#include <QMessageBox>
#include <QString>

namespace solvex {

inline const QString ErrorTitle = QStringLiteral("Ошибка");

// Shows `text` (its "\n\r" pairs as line breaks) in a modal box titled
// "Ошибка" with `icon`; `objectName` lets UI automation find the box.
void showErrorBox(QWidget* parent, const QString& text, const QString& objectName = QStringLiteral("errorBox"),
                  QMessageBox::Icon icon = QMessageBox::Warning);

}  // namespace solvex
