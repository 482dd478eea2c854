/*
 * Builds the modal confirmation shown before a line-wide write. It holds two labels with the
 * number of meters to be written and the meters to be skipped, a masked password field that takes
 * digits only, and the buttons Выполнить and Отмена. Every edit of the field runs refresh again,
 * which recounts through linePasswordFor with the typed text. The counts and the enabled state of
 * Выполнить therefore follow what is typed. The destructor empties the field.
 */
#include "survey/ui/line_write_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace solvex {

LineWriteDialog::LineWriteDialog(const QList<LineMeter>& meters, const QString& what, QWidget* parent)
    : QDialog(parent), meters_(meters), what_(what)
{
    setWindowTitle(LineText::Title);
    setModal(true);

    count_ = new QLabel(this);
    count_->setWordWrap(true);
    skipped_ = new QLabel(this);
    skipped_->setWordWrap(true);

    password_ = new QLineEdit(this);
    password_->setEchoMode(QLineEdit::Password);
    password_->setAccessibleName(QStringLiteral("Пароль для всех"));
    password_->setAccessibleDescription(QStringLiteral("Пусто: пароли счетчиков из базы"));
    // Only 0 to 20 digits get into the field, so the empty field, which means each meter's own
    // password, stays a valid entry.
    password_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,20}")), password_));
    // Nothing of the field is to leave it: no copy, no drag, no context menu.
    password_->setContextMenuPolicy(Qt::NoContextMenu);
    password_->setDragEnabled(false);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Пароль для всех"), password_);
    auto* hint = new QLabel(QStringLiteral("Пусто: каждому счетчику его пароль из базы счетчиков"), this);
    hint->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    run_ = buttons->addButton(QStringLiteral("Выполнить"), QDialogButtonBox::AcceptRole);
    auto* cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    // Выполнить is the default button and Отмена is not auto-default, so Enter in the password
    // field presses Выполнить while it is enabled.
    cancel->setAutoDefault(false);
    run_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Each keystroke recounts the written and skipped meters against the new text.
    connect(password_, &QLineEdit::textChanged, this, &LineWriteDialog::refresh);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(count_);
    layout->addWidget(skipped_);
    layout->addLayout(form);
    layout->addWidget(hint);
    layout->addWidget(buttons);
    setMinimumWidth(420);
    // The first refresh fills both labels for the empty field before the dialog is shown.
    refresh();
}

LineWriteDialog::~LineWriteDialog()
{
    // The typed password is cleared from the field before the child widgets go away with the
    // dialog.
    password_->clear();
}

QString LineWriteDialog::passwordForAll() const
{
    return password_->text();
}

int LineWriteDialog::writtenCount() const
{
    // This is recounted through skipped on every call. For example, 3 meters with 1 skipped gives
    // 2.
    return int(meters_.size() - skipped().size());
}

QList<std::uint32_t> LineWriteDialog::skipped() const
{
    QList<std::uint32_t> out;
    // A meter is skipped when linePasswordFor returns an empty string for it with the text now in
    // the field.
    for (const LineMeter& m : meters_)
        if (linePasswordFor(m, password_->text()).isEmpty())
            out.append(m.factoryNumber);
    return out;
}

void LineWriteDialog::refresh()
{
    const int n = writtenCount();
    count_->setText(QStringLiteral("Будет записано в счетчики: %1 из %2 выбранных.\nЗаписывается: %3.")
                        .arg(n)
                        .arg(meters_.size())
                        .arg(what_));
    count_->setAccessibleName(count_->text());
    const QList<std::uint32_t> left = skipped();
    QStringList numbers;
    for (std::uint32_t f : left)
        numbers << QString::number(f);
    skipped_->setText(left.isEmpty()
                          ? QStringLiteral("Пропускаемых счетчиков нет.")
                          : QStringLiteral("Будут пропущены (в базе счетчиков нет пароля): ") +
                                numbers.join(QStringLiteral(", ")));
    skipped_->setAccessibleName(skipped_->text());
    // Выполнить stays disabled while no meter would be written. For example, "0 из 2" leaves only
    // Отмена.
    run_->setEnabled(n > 0);
}

}  // namespace solvex
