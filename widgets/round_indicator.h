// A round lamp: a filled circle of one colour, used beside the flag check
// boxes and inside lamp buttons.
#pragma once

#include <QColor>
#include <QWidget>

namespace solvex {

class RoundIndicator : public QWidget {
    Q_OBJECT
public:
    explicit RoundIndicator(QWidget* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);

    QSize sizeHint() const override { return {17, 17}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_ = Qt::gray;
};

}  // namespace solvex
