// Help panels: panels of explanatory text lying over parts of the feature
// pages, and the ways they react to clicks.
//
//   - a panel that ignores clicks (the penalty-tariff and LCD panels): a
//     plain HelpPanel;
//   - a panel toggled by a button ("Краткое пояснение" of the holidays):
//     `toggleHelpWith` -- the button shows it in front or hides it, a click
//     on the panel hides it and sends it to the back;
//   - panels one above the other (the group page): `stackHelpPanels` -- a
//     click on any of them hides the upper one.
#pragma once

#include <QLabel>
#include <QList>

class QAbstractButton;

namespace solvex {

class HelpPanel : public QLabel {
    Q_OBJECT
public:
    explicit HelpPanel(QWidget* parent = nullptr);
    // Sets the text as the tool stores it ("\n\r" line breaks).
    void setHelpText(const QString& text);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

// `button` toggles `panel`: shown and raised, or hidden. A click on the
// panel hides it and lowers it behind its siblings.
void toggleHelpWith(QAbstractButton* button, HelpPanel* panel);

// A click on any of `panels` hides `upper`.
void stackHelpPanels(HelpPanel* upper, const QList<HelpPanel*>& panels);

}  // namespace solvex
