/*
 * Shows the text, passed through uiText, in a modal box titled ErrorTitle, and returns once the
 * operator closes it.
 */
#include "widgets/error_box.h"

#include "widgets/ui_text.h"

namespace solvex {

void showErrorBox(QWidget* parent, const QString& text, const QString& objectName, QMessageBox::Icon icon)
{
    QMessageBox box(icon, ErrorTitle, uiText(text), QMessageBox::Ok, parent);
    box.setObjectName(objectName);
    box.exec();
}

}  // namespace solvex
