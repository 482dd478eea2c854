// A check box that can also say "not read": its third (partly checked)
// state means the meter's setting is unknown. A click from there checks the
// box and the box is two-state again; `showState` and `showNotRead` set it
// from a reading with its signals blocked, so a reading never acts.
//
// `operatorToggled` reports every toggle the operator makes (a click, the
// space key, an assistive technology's toggle). A toggle made while the link
// waits, when no operation may start, is undone at once: the box goes on
// showing what it showed, and nothing is reported.
#pragma once

#include <QCheckBox>

namespace solvex {

class NotReadCheckBox final : public QCheckBox {
    Q_OBJECT
public:
    explicit NotReadCheckBox(const QString& text, QWidget* parent = nullptr);

    void showState(bool checked);
    void showNotRead();
    bool isNotRead() const { return checkState() == Qt::PartiallyChecked; }

signals:
    void operatorToggled(bool checked);

protected:
    void nextCheckState() override;

private:
    void stateSet(int state);
    // The state shown before the latest toggle.
    Qt::CheckState shown_ = Qt::Unchecked;
};

}  // namespace solvex
