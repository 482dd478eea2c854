// A check box that can also say "not read": its third (partly checked)
// state means the meter's setting is unknown. A click from there checks the
// box and the box is two-state again; `showState` and `showNotRead` set it
// from a reading with its signals blocked, so a reading never acts.
#pragma once

#include <QCheckBox>

namespace solvex {

class NotReadCheckBox final : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

    void showState(bool checked);
    void showNotRead();
    bool isNotRead() const { return checkState() == Qt::PartiallyChecked; }

protected:
    void nextCheckState() override;
};

}  // namespace solvex
