// What a long meter operation reports while it runs, and how it learns that
// the operator asked it to stop.
//
// Operations take an OperationProgress& and call `step` before each
// exchange or batch; they test `cancelRequested` only between exchanges, so
// a cancel never cuts a frame. The window passes a ProgressWindow
// (widgets/progress_window.h); tests and callers without a window pass
// NoProgress.
#pragma once

#include <QString>

namespace solvex {

class OperationProgress {
public:
    virtual ~OperationProgress() = default;
    // What is being done and how far it is ("Чтение журнала: 48 из 100
    // записей"); `total` 0 when the end is not known yet.
    virtual void step(const QString& text, int done, int total) = 0;
    // True once the operator pressed "Отмена".
    virtual bool cancelRequested() const = 0;
};

// Reports nowhere and never cancels.
class NoProgress final : public OperationProgress {
public:
    void step(const QString&, int, int) override {}
    bool cancelRequested() const override { return false; }
};

}  // namespace solvex
