/*
 * Builds the dialog captions, field widths and parsed values for the three identifier writes, then
 * the payloads and the exchanges that send them. Each write first builds its request on the link,
 * and sendWrite then sends it and reads success from the link. After an address or password change
 * succeeds, the link's saved open-session request is rewritten so it matches what the meter now
 * holds.
 */
#include "parameters/identifier_ops.h"

#include "link/address_text.h"
#include "link/meter_link.h"
#include "session/password_exchange.h"

#include <QRegularExpression>

namespace solvex {

QString identifierCaption(IdentifierPurpose purpose)
{
    switch (purpose) {
    case IdentifierPurpose::Subscriber: return IdentifierText::SubscriberCaption;
    case IdentifierPurpose::Address: return IdentifierText::AddressCaption;
    case IdentifierPurpose::Password: return IdentifierText::PasswordCaption;
    }
    // Reached only for a value outside the three enumerators; the caller then gets an empty
    // caption.
    return {};
}

QString identifierButtonName(IdentifierPurpose purpose)
{
    switch (purpose) {
    case IdentifierPurpose::Subscriber: return QStringLiteral("LEDButton2");
    case IdentifierPurpose::Address: return QStringLiteral("LEDButton5");
    case IdentifierPurpose::Password: return QStringLiteral("LEDButton6");
    }
    return {};
}

int identifierDigits(IdentifierPurpose purpose)
{
    return purpose == IdentifierPurpose::Password ? kIdentifierDigits : kAddressDigits;
}

TypedIdentifier parseTypedIdentifier(IdentifierPurpose purpose, const QString& text)
{
    TypedIdentifier typed;
    // A password never gets a refusal text: more than 8 digits or any non-digit leaves value
    // empty, just as an empty field does.
    if (purpose == IdentifierPurpose::Password) {
        typed.value = parseIdentifier(text);
        return typed;
    }
    const AddressEntry entry = parseAddressEntry(text);
    switch (entry.kind) {
    case AddressEntry::Kind::Valid:
        typed.value = entry.value;
        break;
    case AddressEntry::Kind::TooLarge:
        typed.refusal = purpose == IdentifierPurpose::Address ? AddressText::AddressTooLarge
                                                              : IdentifierText::SubscriberTooLarge;
        break;
    case AddressEntry::Kind::Empty:
        break;
    }
    return typed;
}

std::optional<std::uint32_t> parseIdentifier(const QString& text)
{
    // Built once and anchored, so "00001234" gives 1234, while "", "12a" or the nine digits
    // "123456789" give nothing; at most eight digits keeps the value below 2^32.
    static const QRegularExpression digits(QStringLiteral("^\\d{1,%1}$").arg(kIdentifierDigits));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    return static_cast<std::uint32_t>(text.toULong());
}

QByteArray subscriberPayload(std::uint32_t subscriber)
{
    // Always eight bytes: subscriber 5 gives 05 00 00 00 00 00 00 00.
    return le32(subscriber) + QByteArray(4, '\0');
}

QByteArray addressByFactoryPayload(std::uint32_t factoryNumber, std::uint32_t address)
{
    return le32(factoryNumber) + le32(address);
}

QByteArray passwordChangePayload(std::uint64_t current, std::uint64_t next)
{
    return le64(current) + le64(next);
}

namespace {

// Sends the request built on the link and reads the reply with the link's
// usual timing; true when the meter answered status 0 with a good checksum.
bool sendWrite(MeterLink& link)
{
    // CRCNew runs between building the request and ReadCounter, the same order ParamReader uses
    // for its exchanges.
    link.CRCNew();
    link.ReadCounter();
    return link.succeeded();
}

// The saved open-session request rebuilt for `address` and `password`; left
// alone when no password session was ever opened.
void rebuildSavedOpenSession(MeterLink& link, const Address& address, std::uint64_t password)
{
    if (link.savedOpenSessionRequest().isEmpty())
        return;
    link.setSavedOpenSessionRequest(
        RequestFrame{address, Cmd::OpenSession, openSessionPayload(password)}.bytes());
}

// The password inside the saved open-session request (payload bytes 1..8).
std::uint64_t savedPassword(const MeterLink& link)
{
    // A saved request too short to hold these bytes reads as password 0.
    return readLe64(link.savedOpenSessionRequest(), kHeaderSize + 1).value_or(0);
}

}  // namespace

bool writeSubscriberNumber(MeterLink& link, std::uint32_t subscriber)
{
    link.request(Cmd::WriteSubscriber, subscriberPayload(subscriber));
    return sendWrite(link);
}

bool writeNetworkAddress(MeterLink& link, std::uint32_t factoryNumber, std::uint32_t address)
{
    if (factoryNumber == 0)
        return false;
    link.requestBroadcast(Cmd::SetAddressByFactory, addressByFactoryPayload(factoryNumber, address));
    return sendWrite(link);
}

bool changeNetworkAddress(MeterLink& link, std::uint32_t factoryNumber, std::uint32_t address)
{
    if (!writeNetworkAddress(link, factoryNumber, address))
        return false;
    // The meter answers from now on only at its new address.
    const Address now = addressFromNumber(address);
    link.setCurrentAddress(now);
    // savedPassword reads the old request before it is replaced, so the same password now goes
    // with the new address.
    rebuildSavedOpenSession(link, now, savedPassword(link));
    return true;
}

bool changeMeterPassword(MeterLink& link, std::uint64_t current, std::uint64_t next)
{
    link.request(Cmd::ChangePassword, passwordChangePayload(current, next));
    if (!sendWrite(link))
        return false;
    // Rebuilt only after a confirmed write; a failed change leaves the saved request with the
    // password the meter still holds.
    rebuildSavedOpenSession(link, link.currentAddress(), next);
    return true;
}

}  // namespace solvex
