// Module Message_SutTR: the dialog that chooses how the tariff schedule is
// written. It keeps the chosen mode between writes and can be left only by
// "ОК" or "Отмена".
#pragma once

#include "tariff/tariff_exchange.h"

#include <QDialog>

#include <optional>

class QLabel;
class QPushButton;
class QRadioButton;

namespace solvex {

namespace WriteChoiceText {
inline const QString Caption = QStringLiteral("Запись тарифного расписания в счетчик");
inline const QString UsedOnly = QStringLiteral("Записать только используемые суточные расписания");
inline const QString All = QStringLiteral("Перезаписать все суточные расписания");
inline const QString Explanation = QStringLiteral(
    "При выборе первого пункта в счетчик запишутся только\n\rсуточные расписания, указанные в таблице.\n\r\n\r"
    "При выборе второго пункта запишутся все суточные \n\rрасписания, выведенные справа в текстовом виде.\n\r");
inline const QString Ok = QStringLiteral("ОК");
inline const QString Cancel = QStringLiteral("Отмена");
}  // namespace WriteChoiceText

class WriteChoiceDialog : public QDialog {
    Q_OBJECT
public:
    explicit WriteChoiceDialog(QWidget* parent = nullptr);

    // Shows the dialog modally; the chosen mode, or empty after "Отмена".
    std::optional<WriteMode> ask();
    WriteMode mode() const;

    QRadioButton* usedOnlyButton() const { return usedOnly_; }
    QRadioButton* allButton() const { return all_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QRadioButton* usedOnly_ = nullptr;
    QRadioButton* all_ = nullptr;
    QLabel* explanation_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool byButton_ = false;
};

}  // namespace solvex
