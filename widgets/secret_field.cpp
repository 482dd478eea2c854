/*
 * Turns a line edit into a masked field with a checkable eye action at its trailing edge. Toggling
 * that action switches the echo mode and swaps the icon, text and tooltip together.
 * maskSecretField finds the action again by its object name, so on a field that makeSecretField
 * never prepared it only sets password echo.
 */
#include "widgets/secret_field.h"

#include <QAction>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace solvex {

namespace {

const QString kShow = QStringLiteral("Показать пароль");
const QString kHide = QStringLiteral("Скрыть пароль");
constexpr char kRevealName[] = "revealPassword";

// An eye, open or struck through.
QIcon eyeIcon(bool open)
{
    // Drawn at 32×32 on a transparent pixmap, so QIcon scales it to the action's size.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x40, 0x40, 0x40);
    p.setPen(QPen(ink, 2.5));
    QPainterPath lids;
    lids.moveTo(3, 16);
    lids.quadTo(16, 3, 29, 16);
    lids.quadTo(16, 29, 3, 16);
    p.drawPath(lids);
    p.setBrush(ink);
    p.drawEllipse(QPointF(16, 16), 4.5, 4.5);
    // The struck eye appears while the password is shown: the icon shows what a click will do,
    // just as the action's text does.
    if (!open) {
        p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 27), QPointF(27, 5));
    }
    return QIcon(pixmap);
}

QAction* revealActionOf(QLineEdit* field)
{
    // Returns the first action with the reveal name, or null when the field was never made secret.
    for (QAction* action : field->actions())
        if (action->objectName() == QLatin1String(kRevealName))
            return action;
    return nullptr;
}

}  // namespace

QAction* makeSecretField(QLineEdit* field)
{
    field->setEchoMode(QLineEdit::Password);
    auto* reveal = new QAction(eyeIcon(true), kShow, field);
    reveal->setObjectName(QLatin1String(kRevealName));
    reveal->setCheckable(true);
    reveal->setToolTip(kShow);
    // The field is the connection's context, so the connection goes away with the field.
    QObject::connect(reveal, &QAction::toggled, field, [field, reveal](bool shown) {
        field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        reveal->setIcon(eyeIcon(!shown));
        reveal->setText(shown ? kHide : kShow);
        reveal->setToolTip(shown ? kHide : kShow);
    });
    field->addAction(reveal, QLineEdit::TrailingPosition);
    return reveal;
}

void maskSecretField(QLineEdit* field)
{
    if (QAction* reveal = revealActionOf(field))
        reveal->setChecked(false);
    field->setEchoMode(QLineEdit::Password);
}

}  // namespace solvex
