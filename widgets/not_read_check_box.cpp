/*
 * A check box with a third, not-read state. showState and showNotRead change what is shown with
 * signals blocked. Operator changes pass through stateSet, which emits operatorToggled, or puts
 * back shown_ when OperationGate refuses.
 */
#include "widgets/not_read_check_box.h"

#include "widgets/operation_gate.h"

#include <QSignalBlocker>

namespace solvex {

NotReadCheckBox::NotReadCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent)
{
    connect(this, &QCheckBox::stateChanged, this, &NotReadCheckBox::stateSet);
}

void NotReadCheckBox::showState(bool checked)
{
    const QSignalBlocker block(this);
    setTristate(false);
    setChecked(checked);
    shown_ = checkState();
}

void NotReadCheckBox::showNotRead()
{
    const QSignalBlocker block(this);
    setTristate(true);
    setCheckState(Qt::PartiallyChecked);
    shown_ = Qt::PartiallyChecked;
}

void NotReadCheckBox::nextCheckState()
{
    // A click on the not-read state goes straight to checked instead of through Qt's tristate
    // cycle.
    if (checkState() == Qt::PartiallyChecked) {
        setTristate(false);
        setCheckState(Qt::Checked);
        return;
    }
    QCheckBox::nextCheckState();
}

void NotReadCheckBox::stateSet(int state)
{
    // Partial is no operator choice, so there is nothing to emit.
    if (state == Qt::PartiallyChecked)
        return;
    if (OperationGate::refused()) {
        const QSignalBlocker block(this);
        // Tristate is restored along with the state, so a refused click on a not-read box shows
        // not-read again.
        setTristate(shown_ == Qt::PartiallyChecked);
        setCheckState(shown_);
        return;
    }
    shown_ = Qt::CheckState(state);
    emit operatorToggled(state == Qt::Checked);
}

}  // namespace solvex
