/*
 * Turns the text of a digits-only field into an address or factory number, telling apart an empty
 * field, a usable 32-bit value and a number too large for 32 bits.
 */
#include "link/address_text.h"

#include <QRegularExpression>

namespace solvex {

AddressEntry parseAddressEntry(const QString& text)
{
    AddressEntry entry;
    const QString digits = text.trimmed();
    if (digits.isEmpty())
        return entry;
    // Any character other than 0..9, after trimming, leaves the kind Empty, the same as a field
    // with nothing typed.
    for (QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return entry;  // not a number: nothing usable was typed
    // Leading zeros aside, more than 10 significant digits cannot fit.
    const QString significant = digits.mid(digits.indexOf(QRegularExpression(QStringLiteral("[1-9]"))));
    const bool allZero = !digits.contains(QRegularExpression(QStringLiteral("[1-9]")));
    if (allZero) {
        entry.kind = AddressEntry::Kind::Valid;
        return entry;
    }
    // The digit count is checked first, so a long run of digits is refused before it is converted;
    // "0004294967296" has 10 significant digits but exceeds kAddressMax, so it is TooLarge.
    if (significant.size() > kAddressDigits || significant.toULongLong() > kAddressMax) {
        entry.kind = AddressEntry::Kind::TooLarge;
        return entry;
    }
    entry.kind = AddressEntry::Kind::Valid;
    entry.value = static_cast<std::uint32_t>(significant.toULongLong());
    return entry;
}

}  // namespace solvex
