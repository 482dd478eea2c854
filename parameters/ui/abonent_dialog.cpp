#include "parameters/ui/abonent_dialog.h"

#include "widgets/field_flash.h"
#include "widgets/lamp_button.h"
#include "widgets/operation_gate.h"
#include "widgets/secret_field.h"
#include "widgets/error_box.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace solvex {

namespace {

const QColor& kLampRed = LampColour::Red;
const QColor& kLampBlue = LampColour::Blue;

// The field's accessible name for each purpose: the main window's label.
QString fieldName(IdentifierPurpose purpose)
{
    switch (purpose) {
    case IdentifierPurpose::Subscriber: return QStringLiteral("Абонентский №");
    case IdentifierPurpose::Address: return QStringLiteral("Сетевой адрес");
    case IdentifierPurpose::Password: return QStringLiteral("Пароль счетчика");
    }
    return {};
}

}  // namespace

AbonentDialog::AbonentDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Abonent"));
    // A title bar without a close box: the dialog ends by its two buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("valueField"));
    // Digits only; how many depends on the purpose (set at each showing).
    field_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), field_));
    field_->setAlignment(Qt::AlignCenter);
    QFont big = field_->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    field_->setFont(big);
    // Wide enough for the longest caption to show whole in the title bar,
    // whose font is usually larger than the dialog's, beside its buttons.
    int caption = 0;
    for (IdentifierPurpose p : {IdentifierPurpose::Subscriber, IdentifierPurpose::Address, IdentifierPurpose::Password})
        caption = std::max(caption, fontMetrics().horizontalAdvance(identifierCaption(p)));
    field_->setMinimumWidth(std::max(field_->fontMetrics().horizontalAdvance(QStringLiteral("00000000000")) + 48,
                                     caption * 3 / 2 + 40));
    reveal_ = makeSecretField(field_);

    write_ = new LampButton(AbonentText::WriteButton, kLampRed, this);
    write_->setObjectName(QStringLiteral("writeButton"));
    write_->setDefault(true);
    cancel_ = new LampButton(AbonentText::CancelButton, kLampBlue, this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(write_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(field_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(write_, &QPushButton::clicked, this, &AbonentDialog::write);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void AbonentDialog::ask(IdentifierPurpose purpose, const QString& currentValue)
{
    purpose_ = purpose;
    closing_ = false;
    setWindowTitle(identifierCaption(purpose));
    field_->setAccessibleName(fieldName(purpose));

    const bool secret = purpose == IdentifierPurpose::Password;
    maskSecretField(field_);
    field_->setEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
    reveal_->setVisible(secret);

    // The field takes the whole value of the purpose, so the starting value
    // is never cut.
    field_->setMaxLength(std::max<int>(identifierDigits(purpose), currentValue.size()));
    field_->setText(currentValue);
    field_->selectAll();
    field_->setFocus();
    write_->setEnabled(true);
    cancel_->setEnabled(true);

    // Centred on the main window at every showing, wherever it was last.
    adjustSize();
    if (QWidget* owner = parentWidget()) {
        const QRect frame = owner->window()->frameGeometry();
        move(frame.center() - rect().center());
    }
    exec();
}

void AbonentDialog::write()
{
    if (OperationGate::refused())
        return;
    if (closing_)
        return;
    const TypedIdentifier typed = parseTypedIdentifier(purpose_, field_->text());
    if (!typed.refusal.isEmpty()) {
        showErrorBox(this, typed.refusal, QStringLiteral("identifierRefusedBox"));
        return;
    }
    const auto& value = typed.value;
    if (!value) {
        // An empty field: nothing to write.
        QApplication::beep();
        return;
    }
    const bool ok = writeValue && writeValue(purpose_, *value);
    written_[int(purpose_)] = ok;
    if (!ok) {
        flashBackground(field_, FlashColour::Red, kIdentifierFlashMs);
        return;
    }
    writtenText_ = QString::number(*value);
    flashBackground(field_, FlashColour::Lime, kIdentifierFlashMs);
    // The lime field is the confirmation: the dialog closes when it ends.
    closing_ = true;
    write_->setEnabled(false);
    cancel_->setEnabled(false);
    QTimer::singleShot(kIdentifierFlashMs, this, [this] {
        if (closing_ && isVisible())
            accept();
    });
}

void AbonentDialog::done(int result)
{
    closing_ = false;
    QDialog::done(result);
}

}  // namespace solvex
