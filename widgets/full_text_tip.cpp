#include "widgets/full_text_tip.h"

#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>

namespace solvex {

namespace {

// Answers the label's tooltip request with its current text, so the tip is
// never a stale copy of an earlier message.
class FullTextTip final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        auto* label = static_cast<QLabel*>(watched);
        const auto* help = static_cast<QHelpEvent*>(event);
        if (label->text().isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), label->text(), label);
        return true;
    }
};

}  // namespace

void showFullTextOnHover(QLabel* label)
{
    label->installEventFilter(new FullTextTip(label));
}

}  // namespace solvex
