// The penalty tariff's power-limit field: a spin field of 0..65000 in steps
// of 1000 that can also say "not read". After a failed read it shows nothing
// rather than a number the meter never gave, until a reading or the
// operator's own entry fills it.
#pragma once

#include <QSpinBox>

#include <cstdint>

namespace solvex {

class LimitSpinBox : public QSpinBox {
    Q_OBJECT
public:
    static constexpr int kMinimum = 0;
    static constexpr int kMaximum = 65000;
    static constexpr int kStep = 1000;
    static constexpr int kInitial = 20000;

    explicit LimitSpinBox(QWidget* parent = nullptr);

    // A value read from the meter. A limit above 65000 widens the range so
    // the field shows the meter's value as it is rather than a clipped one.
    void showReading(std::uint32_t limit);
    // No reading: the field turns blank.
    void showNotRead();
    // True while the field is blank after a failed read.
    bool isNotRead() const { return notRead_; }

    void stepBy(int steps) override;

protected:
    QString textFromValue(int value) const override;

private:
    void refreshText();

    bool notRead_ = false;
};

}  // namespace solvex
