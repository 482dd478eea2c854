// A seven-segment style display: dark glass with lit segments, drawn with
// QPainter. Shows digits, '-', blanks and a decimal point that shares the
// cell of the digit before it ("123.45" takes five cells). Text is right
// aligned over a fixed number of cells.
//
// A display can be dimmed: its text stays legible but is drawn in the colour
// of unlit segments, for a value that is not part of the latest reading.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace solvex {

class SevenSegmentDisplay : public QWidget {
    Q_OBJECT
public:
    explicit SevenSegmentDisplay(int cells = 9, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);

    // Lit (the default) or dimmed.
    bool isLit() const { return lit_; }
    void setLit(bool lit);

    int cells() const { return cells_; }
    QColor segmentColor() const { return lit_ ? kOn : kDim; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The segments a..g (bits 0..6) a character lights; 0 for a blank or a
    // character the display cannot show.
    static int segmentsOf(QChar c);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static inline const QColor kGlass{0x10, 0x14, 0x10};
    static inline const QColor kOn{0x00, 0xFF, 0x00};
    static inline const QColor kDim{0x2E, 0x5A, 0x2E};
    static inline const QColor kOff{0x18, 0x22, 0x18};

    QString text_;
    int cells_;
    bool lit_ = true;
};

}  // namespace solvex
