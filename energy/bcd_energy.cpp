/*
 * Decodes a four-byte packed BCD energy reading into fixed-width text and trims that text for
 * display. bcdEnergyDisplay chains the two steps and returns empty whenever decoding fails.
 */
#include "energy/bcd_energy.h"

namespace solvex {

std::optional<QString> bcdEnergyText(const QByteArray& bytes, qsizetype offset)
{
    // The reading must fit inside bytes: offset 2 in a 5-byte array fails, since 2 + 4 > 5.
    if (offset < 0 || offset + kBcdEnergySize > bytes.size())
        return std::nullopt;
    QString text;
    text.reserve(9);
    auto appendByte = [&](int index) {
        const auto value = static_cast<std::uint8_t>(bytes[offset + index]);
        const int high = value >> 4;
        const int low = value & 0x0F;
        // A single nibble above 9, as in 0x1A, rejects the whole reading.
        if (high > 9 || low > 9)
            return false;
        text.append(QChar(u'0' + high));
        text.append(QChar(u'0' + low));
        return true;
    };
    // Bytes 3 down to 1 give the integer part, byte 0 the two decimals.
    for (int index : {3, 2, 1})
        if (!appendByte(index))
            return std::nullopt;
    text.append(QLatin1Char('.'));
    if (!appendByte(0))
        return std::nullopt;
    return text;
}

QString energyDisplayText(const QString& bcdText)
{
    const qsizetype point = bcdText.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? bcdText : bcdText.left(point);
    QString fraction = point < 0 ? QString() : bcdText.mid(point + 1);
    qsizetype zeros = 0;
    // zeros + 1 < size always keeps the last integer digit, so "000000" becomes "0".
    while (zeros + 1 < whole.size() && whole[zeros] == QLatin1Char('0'))
        ++zeros;
    whole.remove(0, zeros);
    // This is reached only when the integer part is empty, as in ".5", which gives "0.50".
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    // Decimals are cut or padded to exactly two; a text with no point gets "00".
    fraction = fraction.left(2).leftJustified(2, QLatin1Char('0'));
    return whole + QLatin1Char('.') + fraction;
}

std::optional<QString> bcdEnergyDisplay(const QByteArray& bytes, qsizetype offset)
{
    const auto text = bcdEnergyText(bytes, offset);
    if (!text)
        return std::nullopt;
    return energyDisplayText(*text);
}

}  // namespace solvex
