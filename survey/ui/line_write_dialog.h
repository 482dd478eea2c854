// The confirmation before the selected meters of a line are written: how
// many meters and what, the meters skipped for want of a password, and a
// masked field for one password for all ("Пароль для всех"; empty: each
// meter's password from the register). The typed password lives in the
// field only while the dialog does: it is never stored nor shown.
#pragma once

#include "group/line_commission.h"

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace solvex {

class LineWriteDialog : public QDialog {
    Q_OBJECT
public:
    // `what` names what is written ("дата и время компьютера", "расписание
    // из файла «Линия.tr»").
    LineWriteDialog(const QList<LineMeter>& meters, const QString& what, QWidget* parent = nullptr);
    ~LineWriteDialog() override;

    QString passwordForAll() const;
    // The meters that will be written with the password typed now, and
    // those skipped.
    int writtenCount() const;
    QList<std::uint32_t> skipped() const;

    QLineEdit* passwordEdit() const { return password_; }
    QPushButton* runButton() const { return run_; }
    QLabel* countLabel() const { return count_; }
    QLabel* skippedLabel() const { return skipped_; }

private:
    void refresh();

    QList<LineMeter> meters_;
    QString what_;
    QLabel* count_ = nullptr;
    QLabel* skipped_ = nullptr;
    QLineEdit* password_ = nullptr;
    QPushButton* run_ = nullptr;
};

}  // namespace solvex
