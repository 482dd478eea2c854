/*
 * HelpPanel is a raised, top-left aligned label that turns a left press and release inside itself
 * into clicked. The two free functions wire that signal, and a button, to showing and hiding
 * panels. pressed_ is the only state carried from the press handler to the release handler.
 */
#include "widgets/help_panel.h"

#include "widgets/ui_text.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QPointer>

namespace solvex {

HelpPanel::HelpPanel(QWidget* parent) : QLabel(parent)
{
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setMargin(4);
    setWordWrap(false);
}

void HelpPanel::setHelpText(const QString& text)
{
    // The accessible description takes the text after uiText has converted it.
    setText(uiText(text));
    setAccessibleDescription(this->text());
}

void HelpPanel::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void HelpPanel::mouseReleaseEvent(QMouseEvent* event)
{
    // Both press and release must be left-button and on the panel. Pressing inside and releasing
    // outside emits nothing, and so does a release with no press.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

void toggleHelpWith(QAbstractButton* button, HelpPanel* panel)
{
    QPointer<HelpPanel> guarded(panel);
    // The panel is the context, so this runs only while it exists; the guard is checked anyway.
    QObject::connect(button, &QAbstractButton::clicked, panel, [guarded] {
        if (!guarded)
            return;
        if (guarded->isHidden()) {
            guarded->show();
            guarded->raise();
        } else {
            guarded->hide();
        }
    });
    QObject::connect(panel, &HelpPanel::clicked, panel, [guarded] {
        guarded->hide();
        guarded->lower();
    });
}

void stackHelpPanels(HelpPanel* upper, const QList<HelpPanel*>& panels)
{
    QPointer<HelpPanel> guarded(upper);
    // Each connection lives as long as its panel; the guard lets upper be destroyed first.
    for (HelpPanel* p : panels)
        QObject::connect(p, &HelpPanel::clicked, p, [guarded] {
            if (guarded)
                guarded->hide();
        });
}

}  // namespace solvex
