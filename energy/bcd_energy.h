// `BcdEnergy`: an energy reading of 4 bytes in packed BCD, least significant
// byte first, in kWh with two decimals (0.00 .. 999999.99):
//
//   byte 0: tenths | hundredths      byte 2: thousands          | hundreds
//   byte 1: tens   | units           byte 3: hundred-thousands  | ten-thousands
//
// Used by the energy page and by the energy journals.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace solvex {

inline constexpr int kBcdEnergySize = 4;

// The reading at `offset` as six digits, a point and two digits, e.g. bytes
// 45 23 01 00 give "000123.45". Empty when fewer than four bytes are there
// or a nibble is not a decimal digit (such bytes are no reading at all).
std::optional<QString> bcdEnergyText(const QByteArray& bytes, qsizetype offset = 0);

// An energy text in the "0.00" pattern: leading zeros of the integer part
// dropped down to one digit, exactly two decimals ("000123.45" -> "123.45",
// "000000.00" -> "0.00"). The text must have the form of `bcdEnergyText`.
QString energyDisplayText(const QString& bcdText);

// Both steps at once; empty as `bcdEnergyText`.
std::optional<QString> bcdEnergyDisplay(const QByteArray& bytes, qsizetype offset = 0);

}  // namespace solvex
