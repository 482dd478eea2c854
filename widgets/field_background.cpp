/*
 * Sets or clears a widget's own Base colour; an empty colour installs a default QPalette, so the
 * inherited palette shows again.
 */
#include "widgets/field_background.h"

#include <QPalette>
#include <QWidget>

namespace solvex {

void setFieldBackground(QWidget* widget, const std::optional<QColor>& colour)
{
    if (!colour) {
        widget->setPalette(QPalette());
        return;
    }
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Base, *colour);
    widget->setPalette(pal);
}

}  // namespace solvex
