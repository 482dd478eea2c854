// The progress window of a long meter operation: what is being done, how
// far it is, and "Отмена".
//
// Created on the stack around the operation by the handler that runs it:
//
//     ProgressWindow progress(this, QStringLiteral("Чтение журнала"));
//     const auto result = ReadJournal(link, ..., progress);
//
// It is window-modal over the main window and the only window whose input
// passes while the link waits (widgets/operation_gate.h). "Отмена" (or
// closing the window, or Esc) only sets a flag; the operation sees it
// between exchanges, so a frame is never cut. The window goes away when the
// object is destroyed.
#pragma once

#include "platform/operation_progress.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace solvex {

namespace ProgressText {
inline const QString Cancel = QStringLiteral("Отмена");
inline const QString Cancelling = QStringLiteral("Остановка после текущего обмена...");
}  // namespace ProgressText

class ProgressWindow final : public OperationProgress {
public:
    // `title` is the window caption ("Чтение тарифного расписания").
    ProgressWindow(QWidget* parent, const QString& title);
    ~ProgressWindow() override;
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    void step(const QString& text, int done, int total) override;
    bool cancelRequested() const override { return cancelled_; }

    // What "Отмена" does.
    void requestCancel();

    QPushButton* cancelButton() const { return cancel_; }

    // Called after every step of every progress window; tests use it to
    // watch the steps and to press "Отмена" at a chosen point, since on the
    // simulated line no event is handled while an operation runs.
    static std::function<void(ProgressWindow&, const QString& text, int done, int total)> stepObserver;

private:
    QPointer<QDialog> dialog_;
    QLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool cancelled_ = false;
};

}  // namespace solvex
