// Network addresses and factory numbers as the operator types and reads
// them: unsigned 32-bit numbers, written in decimal with up to 10 digits.
#pragma once

#include <QString>

#include <cstdint>

namespace solvex {

inline constexpr int kAddressDigits = 10;
inline constexpr std::uint32_t kAddressMax = 4294967295u;

struct AddressEntry {
    enum class Kind {
        Empty,     // nothing typed
        Valid,     // 0 .. 4294967295
        TooLarge,  // digits only, but above 4294967295
    };
    Kind kind = Kind::Empty;
    std::uint32_t value = 0;
};

// The text of a field that accepts digits only (see kAddressDigits).
AddressEntry parseAddressEntry(const QString& text);

namespace AddressText {
inline const QString AddressTooLarge = QStringLiteral("Сетевой адрес не может быть больше 4294967295");
inline const QString FactoryTooLarge = QStringLiteral("Заводской № не может быть больше 4294967295");
}  // namespace AddressText

}  // namespace solvex
