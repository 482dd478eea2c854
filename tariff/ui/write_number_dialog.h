// Module Write_SutTR: confirms writing the changed daily schedule and lets
// the operator change its number (1 to 12).
#pragma once

#include <QDialog>

#include <optional>

class QLabel;
class QPushButton;
class QSpinBox;

namespace solvex {

namespace WriteNumberText {
inline const QString Caption = QStringLiteral("запись в счетчик ");
inline const QString Line1 = QStringLiteral("Измененное суточное расписание временных зон № ");
inline const QString Line2 = QStringLiteral("будет записано в счетчик. ");
inline const QString Line3 = QStringLiteral("Вы можете изменить его №:");
inline const QString Write = QStringLiteral("Записать");
inline const QString Cancel = QStringLiteral("Отменить");
}  // namespace WriteNumberText

class WriteNumberDialog : public QDialog {
    Q_OBJECT
public:
    explicit WriteNumberDialog(QWidget* parent = nullptr);

    // Shows the dialog for `number`; the number to write after "Записать",
    // empty when it was left any other way.
    std::optional<int> ask(int number);

    QSpinBox* numberBox() const { return number_; }
    QPushButton* writeButton() const { return write_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    QLabel* line1_ = nullptr;
    QSpinBox* number_ = nullptr;
    QPushButton* write_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace solvex
