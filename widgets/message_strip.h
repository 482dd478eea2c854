// The yellow strip that shows a check's message beside the row it is about;
// a click on it hides it ("Щелкните, чтобы скрыть").
#pragma once

#include <QLabel>

namespace solvex {

class MessageStrip final : public QLabel {
public:
    explicit MessageStrip(QWidget* parent);

    // Takes `text` (also its accessible name) and sizes itself to it; the
    // caller then places it with `showAt`, knowing its width.
    void setMessage(const QString& text);
    // Moves its top left corner to `at` (in its parent) and shows it on top.
    void showAt(const QPoint& at);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace solvex
