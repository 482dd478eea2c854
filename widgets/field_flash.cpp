#include "widgets/field_flash.h"

#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWidget>

namespace solvex {

namespace {
// Properties kept on the field while a flash runs.
constexpr char kSerial[] = "solvexFlashSerial";
constexpr char kSaved[] = "solvexFlashSaved";
}  // namespace

void flashBackground(QWidget* field, const QColor& colour, int ms)
{
    if (!field)
        return;
    const int serial = field->property(kSerial).toInt() + 1;
    field->setProperty(kSerial, serial);
    // The colour to come back to is the one from before any running flash.
    if (!field->property(kSaved).isValid())
        field->setProperty(kSaved, QVariant::fromValue(field->palette()));

    QPalette pal = field->palette();
    pal.setColor(QPalette::Base, colour);
    pal.setColor(QPalette::Window, colour);
    field->setPalette(pal);
    field->repaint();

    QPointer<QWidget> guarded(field);
    QTimer::singleShot(ms, field, [guarded, serial] {
        if (!guarded || guarded->property(kSerial).toInt() != serial)
            return;  // a later flash owns the field now
        guarded->setPalette(guarded->property(kSaved).value<QPalette>());
        guarded->setProperty(kSaved, QVariant());
    });
}

QColor backgroundOf(const QWidget* field) { return field->palette().color(QPalette::Base); }

}  // namespace solvex
