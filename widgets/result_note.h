// The line under a page or dialog that says what the last read or write
// came to: what was not read or written and why, or that all went well.
// It hides while there is nothing to say. Its text is also its accessible
// name, so assistive technology reads what the operator sees.
#pragma once

#include <QLabel>

namespace solvex {

class ResultNote final : public QLabel {
public:
    // A fault (dark red) or a plain outcome (the window's text colour).
    enum class Tone { Fault, Plain };

    explicit ResultNote(QWidget* parent = nullptr);

    // Shows `text` in `tone`; an empty text hides the note.
    void setNote(const QString& text, Tone tone = Tone::Fault);
    Tone tone() const { return tone_; }

private:
    Tone tone_ = Tone::Fault;
};

}  // namespace solvex
