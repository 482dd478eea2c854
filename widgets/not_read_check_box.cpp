#include "widgets/not_read_check_box.h"

#include <QSignalBlocker>

namespace solvex {

void NotReadCheckBox::showState(bool checked)
{
    const QSignalBlocker block(this);
    setTristate(false);
    setChecked(checked);
}

void NotReadCheckBox::showNotRead()
{
    const QSignalBlocker block(this);
    setTristate(true);
    setCheckState(Qt::PartiallyChecked);
}

void NotReadCheckBox::nextCheckState()
{
    if (checkState() == Qt::PartiallyChecked) {
        setTristate(false);
        setCheckState(Qt::Checked);
        return;
    }
    QCheckBox::nextCheckState();
}

}  // namespace solvex
