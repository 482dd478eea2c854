// Frames exchanged with the meters: request and reply layout, the CRC, the
// command index and the payload encodings shared by many commands.
//
// Request:  addr[4] L ctrl cmd sub payload[L] crcHi crcLo
// Reply:    addr[4] L status cmd sub payload[L] crcHi crcLo
//
// Every decoder here takes the bytes it is given and never reads past their
// end: a short or malformed reply gives an empty optional or a default.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace solvex {

using Address = std::array<std::uint8_t, 4>;

inline constexpr Address kBroadcastAddress{0, 0, 0, 0};

// Control byte of every request but the link check.
inline constexpr std::uint8_t kControlNormal = 0x80;
// Control byte of the link-check request (0x01/0x01).
inline constexpr std::uint8_t kControlLinkCheck = 0xA0;

inline constexpr int kHeaderSize = 8;
inline constexpr int kCrcSize = 2;
inline constexpr int kMaxPayload = 255;

struct CommandCode {
    std::uint8_t command;
    std::uint8_t sub;
    friend constexpr bool operator==(CommandCode, CommandCode) = default;
};

// The command index: every command the tool sends.
namespace Cmd {
inline constexpr CommandCode GroupBlink{0x01, 0x00};
inline constexpr CommandCode LinkCheck{0x01, 0x01};
inline constexpr CommandCode ReadIdentity{0x02, 0x00};
inline constexpr CommandCode OpenSession{0x02, 0x02};
inline constexpr CommandCode CloseSession{0x02, 0x10};
inline constexpr CommandCode RestartMeter{0x02, 0x11};
inline constexpr CommandCode ReadInitiationDate{0x03, 0x03};
inline constexpr CommandCode ResetErrors{0x03, 0x05};
inline constexpr CommandCode FindAddressByFactory{0x03, 0x0F};
inline constexpr CommandCode SetAddressByFactory{0x03, 0x10};
inline constexpr CommandCode WriteClock{0x03, 0x1A};
inline constexpr CommandCode ShowFactoryNumber{0x03, 0x30};
inline constexpr CommandCode ReadTiming{0x03, 0x32};
inline constexpr CommandCode WritePowerLimit{0x04, 0x13};
inline constexpr CommandCode WriteSubscriber{0x05, 0x01};
inline constexpr CommandCode ChangePassword{0x05, 0x02};
inline constexpr CommandCode WriteHolidays{0x05, 0x04};
inline constexpr CommandCode WriteFlags{0x05, 0x06};
inline constexpr CommandCode WriteDailySchedule{0x05, 0x07};
inline constexpr CommandCode WriteMonth{0x05, 0x08};
inline constexpr CommandCode WriteLcdList{0x05, 0x0E};
inline constexpr CommandCode ReadFactoryNumber{0x06, 0x00};
inline constexpr CommandCode ReadSubscriber{0x06, 0x02};
inline constexpr CommandCode ReadClock{0x06, 0x04};
inline constexpr CommandCode ReadHolidays{0x06, 0x06};
inline constexpr CommandCode ReadFlags{0x06, 0x07};
inline constexpr CommandCode ReadDailySchedule{0x06, 0x0A};
inline constexpr CommandCode ReadMonth{0x06, 0x0B};
inline constexpr CommandCode ReadConstant{0x06, 0x12};
inline constexpr CommandCode ReadCurrentTariff{0x06, 0x13};
inline constexpr CommandCode ReadEnergies{0x06, 0x14};
inline constexpr CommandCode ReadPhase{0x06, 0x15};
inline constexpr CommandCode ReadFreqTemp{0x06, 0x16};
inline constexpr CommandCode ReadJournal{0x06, 0x31};
inline constexpr CommandCode ReadLcdList{0x06, 0x32};
inline constexpr CommandCode ReadManufactureDate{0x06, 0x33};
inline constexpr CommandCode ReadPowerLimit{0x06, 0x35};
}  // namespace Cmd

// CRC-16/CCITT-FALSE: poly 0x1021, init 0xFFFF, no reflection, no final XOR.
std::uint16_t crc16(const char* data, qsizetype size);
inline std::uint16_t crc16(const QByteArray& bytes) { return crc16(bytes.constData(), bytes.size()); }

// Appends the CRC of `frame`, high byte first.
void appendCrc(QByteArray& frame);

struct RequestFrame {
    Address address{};
    CommandCode command{};
    QByteArray payload;  // at most 255 bytes; longer payloads are cut at 255

    std::uint8_t control() const { return command == Cmd::LinkCheck ? kControlLinkCheck : kControlNormal; }
    // The frame without its checksum.
    QByteArray bytes() const;
    // The frame with its checksum appended.
    QByteArray finished() const;
};

struct ReplyFrame {
    QByteArray header;   // 8 bytes
    QByteArray payload;  // header[4] bytes
    std::uint8_t crcHi = 0;
    std::uint8_t crcLo = 0;

    std::uint8_t length() const { return byteAt(header, 4); }
    std::uint8_t status() const { return byteAt(header, 5); }
    std::uint8_t commandEcho() const { return byteAt(header, 6); }
    std::uint8_t subEcho() const { return byteAt(header, 7); }
    bool crcMatches() const;

    // Builds a reply as a meter would (used by the simulator and tests).
    static QByteArray make(const Address& address, std::uint8_t status, CommandCode command,
                           const QByteArray& payload);
    // Splits a whole reply (header, payload, CRC). Empty when the bytes are
    // not exactly one frame of the length its header announces.
    static std::optional<ReplyFrame> parse(const QByteArray& whole);

    static std::uint8_t byteAt(const QByteArray& bytes, qsizetype index) {
        return index >= 0 && index < bytes.size() ? static_cast<std::uint8_t>(bytes[index]) : 0;
    }
};

// ---- shared payload encodings -------------------------------------------------

std::optional<std::uint16_t> readLe16(const QByteArray& bytes, qsizetype offset);
std::optional<std::uint32_t> readLe32(const QByteArray& bytes, qsizetype offset);
std::optional<std::uint64_t> readLe64(const QByteArray& bytes, qsizetype offset);
QByteArray le16(std::uint16_t value);
QByteArray le32(std::uint32_t value);
QByteArray le64(std::uint64_t value);

// The four address bytes read as an unsigned 32-bit little-endian number.
std::uint32_t addressNumber(const Address& address);
Address addressFromNumber(std::uint32_t number);
// The first four bytes of a payload as an address; empty when shorter.
std::optional<Address> addressFromPayload(const QByteArray& payload, qsizetype offset = 0);

// A BCD byte as text: tens nibble then units nibble, each as its decimal
// value; nibbles above 9 print as two digits (0x5A -> "510").
QString bcdText(std::uint8_t value);
std::uint8_t toBcd(int value);        // 0..99
int fromBcd(std::uint8_t value);      // nibbles taken as they are: 10*hi + lo

// The 7-byte meter clock: sec, min, hour, weekday (1 = Monday), day, month,
// year within the century; all BCD but the weekday.
struct MeterClock {
    std::uint8_t seconds = 0;
    std::uint8_t minutes = 0;
    std::uint8_t hours = 0;
    std::uint8_t weekday = 1;
    std::uint8_t day = 1;
    std::uint8_t month = 1;
    std::uint8_t year = 0;

    static std::optional<MeterClock> fromBytes(const QByteArray& bytes, qsizetype offset = 0);
    QByteArray toBytes() const;

    QString timeText() const;   // "hh:mm:ss"
    QString dateText() const;   // "dd.mm.20yy"
    // False when the hour exceeds 23 or minutes or seconds are 60 or more.
    bool timeValid() const;
    // Milliseconds since midnight, when valid.
    std::optional<int> msecsOfDay() const;
};

// " (Пн)" .. " (Вс)" for 1..7; empty outside that range.
QString weekdaySuffix(int weekday);

// The 3-byte BCD short date (day, month, year) as "dd.mm.20yy"; empty when
// fewer than three bytes are available at `offset`.
QString shortDateText(const QByteArray& bytes, qsizetype offset = 0);

// Bytes as "00 A0 01" for traces and messages.
QString hexText(const QByteArray& bytes);

}  // namespace solvex
