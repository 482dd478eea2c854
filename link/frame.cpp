/*
 * Builds request and reply frames byte by byte, closes them with a CRC-16, and splits a received
 * reply into header, payload and checksum. It also holds the encodings that many payloads share:
 * little-endian integers of 2, 4 and 8 bytes, four-byte addresses, BCD bytes, the 7-byte meter
 * clock, and their text forms. Every reader checks offset and size against the bytes it is given
 * before reading, and gives an empty optional or empty text when they are too short.
 * RequestFrame::bytes gives the frame without its checksum and appendCrc closes it, so the CRC
 * always covers the header and payload exactly as sent.
 */
#include "link/frame.h"

#include <algorithm>

namespace solvex {

// Works MSB first, one bit at a time: each byte is XORed into the high half, then shifted out over
// eight steps, with 0x1021 XORed in whenever the top bit was set before the shift.
std::uint16_t crc16(const char* data, qsizetype size)
{
    std::uint16_t reg = 0xFFFF;
    for (qsizetype i = 0; i < size; ++i) {
        reg ^= static_cast<std::uint16_t>(static_cast<std::uint8_t>(data[i]) << 8);
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x8000) ? static_cast<std::uint16_t>((reg << 1) ^ 0x1021)
                                 : static_cast<std::uint16_t>(reg << 1);
    }
    return reg;
}

void appendCrc(QByteArray& frame)
{
    // High byte first: a CRC of 0x29B1 appends 0x29, then 0xB1.
    const std::uint16_t crc = crc16(frame);
    frame.append(static_cast<char>(crc >> 8));
    frame.append(static_cast<char>(crc & 0xFF));
}

QByteArray RequestFrame::bytes() const
{
    // The body is cut at 255 bytes so the single length byte always matches it; a 300-byte payload
    // goes out as 255 bytes with length 0xFF.
    const QByteArray body = payload.left(kMaxPayload);
    QByteArray frame;
    frame.reserve(kHeaderSize + body.size() + kCrcSize);
    for (std::uint8_t b : address)
        frame.append(static_cast<char>(b));
    // The length sits at index 4, after the four address bytes, and control, command and sub
    // follow at 5, 6 and 7, giving the 8-byte header.
    frame.append(static_cast<char>(body.size()));
    frame.append(static_cast<char>(control()));
    frame.append(static_cast<char>(command.command));
    frame.append(static_cast<char>(command.sub));
    frame.append(body);
    return frame;
}

QByteArray RequestFrame::finished() const
{
    QByteArray frame = bytes();
    appendCrc(frame);
    return frame;
}

bool ReplyFrame::crcMatches() const
{
    // A header that is not exactly 8 bytes, as in a default ReplyFrame, never matches.
    if (header.size() != kHeaderSize)
        return false;
    const std::uint16_t crc = crc16(header + payload);
    return crcHi == (crc >> 8) && crcLo == (crc & 0xFF);
}

QByteArray ReplyFrame::make(const Address& address, std::uint8_t status, CommandCode command,
                            const QByteArray& payload)
{
    // Same layout as a request, but with the status byte where the control byte would be, and the
    // CRC already appended.
    const QByteArray body = payload.left(kMaxPayload);
    QByteArray frame;
    for (std::uint8_t b : address)
        frame.append(static_cast<char>(b));
    frame.append(static_cast<char>(body.size()));
    frame.append(static_cast<char>(status));
    frame.append(static_cast<char>(command.command));
    frame.append(static_cast<char>(command.sub));
    frame.append(body);
    appendCrc(frame);
    return frame;
}

std::optional<ReplyFrame> ReplyFrame::parse(const QByteArray& whole)
{
    // The shortest frame is 10 bytes: a header with L = 0 plus the checksum.
    if (whole.size() < kHeaderSize + kCrcSize)
        return std::nullopt;
    const int length = static_cast<std::uint8_t>(whole[4]);
    // The size must match exactly, so trailing extra bytes and a short payload are both rejected;
    // L = 3 needs exactly 13 bytes.
    if (whole.size() != kHeaderSize + length + kCrcSize)
        return std::nullopt;
    ReplyFrame frame;
    frame.header = whole.left(kHeaderSize);
    frame.payload = whole.mid(kHeaderSize, length);
    // The checksum is only stored here; crcMatches compares it.
    frame.crcHi = static_cast<std::uint8_t>(whole[kHeaderSize + length]);
    frame.crcLo = static_cast<std::uint8_t>(whole[kHeaderSize + length + 1]);
    return frame;
}

namespace {
template <typename T, int N>
std::optional<T> readLe(const QByteArray& bytes, qsizetype offset)
{
    if (offset < 0 || offset + N > bytes.size())
        return std::nullopt;
    T value = 0;
    // Reads from the last byte down to the first, so the byte at the offset ends up lowest: the
    // bytes 34 12 give 0x1234.
    for (int i = N - 1; i >= 0; --i)
        value = static_cast<T>((value << 8) | static_cast<std::uint8_t>(bytes[offset + i]));
    return value;
}

template <typename T, int N>
QByteArray writeLe(T value)
{
    QByteArray out;
    for (int i = 0; i < N; ++i) {
        // Lowest byte first: le16(0x1234) gives 34 12.
        out.append(static_cast<char>(value & 0xFF));
        value = static_cast<T>(value >> 8);
    }
    return out;
}
}  // namespace

std::optional<std::uint16_t> readLe16(const QByteArray& b, qsizetype o) { return readLe<std::uint16_t, 2>(b, o); }
std::optional<std::uint32_t> readLe32(const QByteArray& b, qsizetype o) { return readLe<std::uint32_t, 4>(b, o); }
std::optional<std::uint64_t> readLe64(const QByteArray& b, qsizetype o) { return readLe<std::uint64_t, 8>(b, o); }
QByteArray le16(std::uint16_t v) { return writeLe<std::uint16_t, 2>(v); }
QByteArray le32(std::uint32_t v) { return writeLe<std::uint32_t, 4>(v); }
QByteArray le64(std::uint64_t v) { return writeLe<std::uint64_t, 8>(v); }

std::uint32_t addressNumber(const Address& a)
{
    return std::uint32_t(a[0]) | (std::uint32_t(a[1]) << 8) | (std::uint32_t(a[2]) << 16) |
           (std::uint32_t(a[3]) << 24);
}

Address addressFromNumber(std::uint32_t n)
{
    return {std::uint8_t(n & 0xFF), std::uint8_t((n >> 8) & 0xFF), std::uint8_t((n >> 16) & 0xFF),
            std::uint8_t((n >> 24) & 0xFF)};
}

std::optional<Address> addressFromPayload(const QByteArray& payload, qsizetype offset)
{
    if (offset < 0 || offset + 4 > payload.size())
        return std::nullopt;
    Address a{};
    for (int i = 0; i < 4; ++i)
        a[i] = static_cast<std::uint8_t>(payload[offset + i]);
    return a;
}

QString bcdText(std::uint8_t value)
{
    return QString::number(value >> 4) + QString::number(value & 0x0F);
}

std::uint8_t toBcd(int value)
{
    // Values outside 0..99 are clamped first, so 123 gives 0x99 and -5 gives 0x00.
    value = std::clamp(value, 0, 99);
    return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10));
}

// No nibble check: 0x1F gives 25.
int fromBcd(std::uint8_t value) { return (value >> 4) * 10 + (value & 0x0F); }

std::optional<MeterClock> MeterClock::fromBytes(const QByteArray& bytes, qsizetype offset)
{
    if (offset < 0 || offset + 7 > bytes.size())
        return std::nullopt;
    auto at = [&](int i) { return static_cast<std::uint8_t>(bytes[offset + i]); };
    // Fields are taken in wire order, and toBytes writes them back in the same order.
    return MeterClock{at(0), at(1), at(2), at(3), at(4), at(5), at(6)};
}

QByteArray MeterClock::toBytes() const
{
    QByteArray out;
    for (std::uint8_t b : {seconds, minutes, hours, weekday, day, month, year})
        out.append(static_cast<char>(b));
    return out;
}

QString MeterClock::timeText() const
{
    return bcdText(hours) + ':' + bcdText(minutes) + ':' + bcdText(seconds);
}

QString MeterClock::dateText() const
{
    return bcdText(day) + '.' + bcdText(month) + ".20" + bcdText(year);
}

bool MeterClock::timeValid() const
{
    // fromBcd alone would let 0x1A through as 20 hours, so each units nibble is also checked
    // against 9.
    return fromBcd(hours) <= 23 && fromBcd(minutes) < 60 && fromBcd(seconds) < 60 &&
           (hours & 0x0F) <= 9 && (minutes & 0x0F) <= 9 && (seconds & 0x0F) <= 9;
}

std::optional<int> MeterClock::msecsOfDay() const
{
    if (!timeValid())
        return std::nullopt;
    // For 01:02:03: (62 * 60 + 3) * 1000 = 3723000.
    return ((fromBcd(hours) * 60 + fromBcd(minutes)) * 60 + fromBcd(seconds)) * 1000;
}

QString weekdaySuffix(int weekday)
{
    static const char* const names[] = {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};
    // Weekday 1 (Monday) maps to index 0.
    if (weekday < 1 || weekday > 7)
        return {};
    return QStringLiteral(" (") + QString::fromUtf8(names[weekday - 1]) + QLatin1Char(')');
}

QString shortDateText(const QByteArray& bytes, qsizetype offset)
{
    if (offset < 0 || offset + 3 > bytes.size())
        return {};
    auto at = [&](int i) { return static_cast<std::uint8_t>(bytes[offset + i]); };
    return bcdText(at(0)) + '.' + bcdText(at(1)) + ".20" + bcdText(at(2));
}

QString hexText(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

}  // namespace solvex
