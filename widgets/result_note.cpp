/*
 * Shows the outcome line as a wrapping, mouse-selectable label that starts hidden and appears only
 * while setNote gives it text.
 */
#include "widgets/result_note.h"

namespace solvex {

namespace {
const QColor kFaultText(0xC0, 0x00, 0x00);
}  // namespace

ResultNote::ResultNote(QWidget* parent) : QLabel(parent)
{
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    hide();
}

void ResultNote::setNote(const QString& text, Tone tone)
{
    tone_ = tone;
    setText(text);
    setAccessibleName(text);
    QPalette pal = palette();
    // A Plain note takes the parent's text colour, or the default palette's when there is no
    // parent, so an earlier Fault red does not linger.
    pal.setColor(QPalette::WindowText,
                 tone == Tone::Fault ? kFaultText : parentWidget() ? parentWidget()->palette().color(QPalette::WindowText)
                                                                   : QPalette().color(QPalette::WindowText));
    setPalette(pal);
    setVisible(!text.isEmpty());
}

}  // namespace solvex
