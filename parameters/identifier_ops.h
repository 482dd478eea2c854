// Changing the connected meter's identifiers: the subscriber number, the
// network address and the meter password.
//
// Each write counts as done only when the meter answered with status 0 and a
// good checksum. After the address or the password of the connected meter
// has changed, the link is told at once (`changeNetworkAddress`,
// `changeMeterPassword`), so the next request and the idle re-open of the
// session still reach the meter and still open its session.
#pragma once

#include "link/frame.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace solvex {

class MeterLink;

// The three identifiers the identity group of the parameters page changes.
enum class IdentifierPurpose : int {
    Subscriber = 0,  // "Абонентский №", button LEDButton2
    Address = 1,     // "Сетевой адрес", button LEDButton5
    Password = 2,    // "Пароль счетчика", button LEDButton6
};

namespace IdentifierText {
// Captions of the identifier dialog, one per purpose.
inline const QString SubscriberCaption = QStringLiteral("  Запись абонентского номера");
inline const QString AddressCaption = QStringLiteral("    Запись сетевого адреса");
inline const QString PasswordCaption = QStringLiteral(" Изменение пароля счетчика");
// Panel 2 when the address write cannot name the meter: the page holds no
// factory number (its read got no answer).
inline const QString FactoryUnknown = QStringLiteral("Заводской № не прочитан! Нажмите \"Параметры\" ");
// A typed subscriber number above 32 bits (the address has its own text).
inline const QString SubscriberTooLarge = QStringLiteral("Абонентский № не может быть больше 4294967295");
}  // namespace IdentifierText

// Digits a password may have.
inline constexpr int kIdentifierDigits = 8;
// Digits the dialog's field takes for `purpose`: the subscriber number and
// the network address are 32-bit numbers of up to 10 digits, the password
// has up to 8.
int identifierDigits(IdentifierPurpose purpose);

QString identifierCaption(IdentifierPurpose purpose);
// Object name of the page button that opens the dialog for `purpose`.
QString identifierButtonName(IdentifierPurpose purpose);

// A password typed by the operator: 1 to 8 decimal digits. Empty otherwise.
std::optional<std::uint32_t> parseIdentifier(const QString& text);

// What the dialog's field holds for `purpose`: a value to write, nothing
// (an empty field), or a refusal text for a number above 32 bits.
struct TypedIdentifier {
    std::optional<std::uint32_t> value;
    QString refusal;
};
TypedIdentifier parseTypedIdentifier(IdentifierPurpose purpose, const QString& text);

// ---- payloads -------------------------------------------------------------

// 0x05/0x01: the number (32-bit LE), then four zero bytes.
QByteArray subscriberPayload(std::uint32_t subscriber);
// 0x03/0x10: the factory number naming the meter, then the new address (both 32-bit LE).
QByteArray addressByFactoryPayload(std::uint32_t factoryNumber, std::uint32_t address);
// 0x05/0x02: the current password, then the new one (both 64-bit LE).
QByteArray passwordChangePayload(std::uint64_t current, std::uint64_t next);

// ---- exchanges --------------------------------------------------------------

// Writes the subscriber number of the meter at the current address.
bool writeSubscriberNumber(MeterLink& link, std::uint32_t subscriber);

// The set-address-by-factory-number command (0x03/0x10 to 00 00 00 00) as
// this page sends it: the meter whose factory number this is takes
// `address`; the reply is read with the link's usual timing (the group page
// has its own variant, group/group_commands.h). Refuses factory number 0
// without sending: with address 0 it would make every meter on the line
// take its factory number as its address.
bool writeNetworkAddress(MeterLink& link, std::uint32_t factoryNumber, std::uint32_t address);

// The connected meter's address change: writeNetworkAddress, and on
// success the link's current address and its saved open-session request
// follow the new address.
bool changeNetworkAddress(MeterLink& link, std::uint32_t factoryNumber, std::uint32_t address);

// The connected meter's password change; on success the saved open-session
// request carries the new password, so an idle re-open still opens the
// session.
bool changeMeterPassword(MeterLink& link, std::uint64_t current, std::uint64_t next);

}  // namespace solvex
