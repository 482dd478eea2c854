// Module Abonent: the identifier dialog. One small modal dialog serves the
// three "Изменить" buttons of the identity group (subscriber number, network
// address, meter password); the opening button decides the caption, the
// starting value and what "Записать" writes.
//
// Controls: the value field (up to 8 digits; masked for the password, with
// a button to show it), "Записать" (lamp red) and "Отмена" (lamp blue). No
// close box; Esc works as "Отмена". Created once by the main window and
// centred on it at each showing.
//
// The write itself comes in through `writeValue`, so the dialog knows
// nothing of the link or the window.
#pragma once

#include "parameters/identifier_ops.h"

#include <QDialog>

#include <array>
#include <functional>

class QAction;
class QLineEdit;

namespace solvex {

class LampButton;

namespace AbonentText {
inline const QString WriteButton = QStringLiteral("Записать");
inline const QString CancelButton = QStringLiteral("Отмена");
}  // namespace AbonentText

// How long the field shows the result colour.
inline constexpr int kIdentifierFlashMs = 1000;

class AbonentDialog : public QDialog {
    Q_OBJECT
public:
    explicit AbonentDialog(QWidget* parent = nullptr);

    // Writes `value` for `purpose`; true when the meter confirmed it.
    std::function<bool(IdentifierPurpose purpose, std::uint32_t value)> writeValue;

    // Shows the dialog modally for `purpose`, the field filled with
    // `currentValue` (the main window's field for the purpose). Returns when
    // it has closed; `written(purpose)` then tells whether a write succeeded.
    void ask(IdentifierPurpose purpose, const QString& currentValue);

    IdentifierPurpose purpose() const { return purpose_; }
    // The "written" marks, one per purpose: set by a successful write,
    // cleared by a refused one and by the window before each opening.
    bool written(IdentifierPurpose purpose) const { return written_[int(purpose)]; }
    void clearWritten(IdentifierPurpose purpose) { written_[int(purpose)] = false; }
    // The value written last, as decimal text without leading zeros.
    QString writtenText() const { return writtenText_; }

    QLineEdit* valueField() const { return field_; }
    LampButton* writeButton() const { return write_; }
    LampButton* cancelButton() const { return cancel_; }
    // Shows the password digits while checked (password purpose only).
    QAction* revealAction() const { return reveal_; }

public slots:
    // "Записать".
    void write();

protected:
    void done(int result) override;

private:
    QLineEdit* field_ = nullptr;
    LampButton* write_ = nullptr;
    LampButton* cancel_ = nullptr;
    QAction* reveal_ = nullptr;
    IdentifierPurpose purpose_ = IdentifierPurpose::Subscriber;
    std::array<bool, 3> written_{};
    QString writtenText_;
    bool closing_ = false;
};

}  // namespace solvex
