// Commands for a line of several meters: broadcasts that every meter hears
// (blink, show or hide the factory number, take the factory number as the
// network address) and the two commands that reach one meter by its factory
// number. Every frame goes to 00 00 00 00; no session is needed.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace solvex {

class MeterLink;

namespace GroupTiming {
// The meters blink for 2 s; the window waits until they are done.
inline constexpr int AfterBlink = 3250;
// Between the set-address request and its reply, and after the broadcast one.
inline constexpr int AfterSetAddress = 100;
}  // namespace GroupTiming

// The factory number's display time on the LCD, whole minutes.
inline constexpr int kShowNumberMinMinutes = 1;
inline constexpr int kShowNumberMaxMinutes = 30;

// The show-number payload: the minutes as one packed-BCD byte (15 -> 0x15,
// 30 -> 0x30); 0 stops the display.
QByteArray showFactoryNumberPayload(int minutes);
// Factory number, then the new address, both 32-bit little-endian.
QByteArray factoryAddressPayload(std::uint32_t factoryNumber, std::optional<std::uint32_t> address = {});

// 0x01/0x00, then the 3250 ms wait. No reply is read.
void GroupBlink(MeterLink& link);
// 0x03/0x30 with the minutes (0: stop). No reply is read, no wait.
void GroupShowFactoryNumber(MeterLink& link, int minutes);
// 0x03/0x10 with eight zero bytes: every meter that hears it takes its
// factory number as its network address. Waits 100 ms, reads nothing.
void GroupAddressFromFactoryNumber(MeterLink& link);

struct FactoryAddressResult {
    enum class Outcome {
        ZeroRefused,  // factory number 0: nothing was sent
        Answered,     // a good reply with status 0 and a 4-byte address
        Refused,      // a good reply with a non-zero status (in `status`)
        Garbled,      // a reply with a bad checksum, or too short for an address
        NoAnswer,     // silence, or the request was not sent
    };
    Outcome outcome = Outcome::NoAnswer;
    std::optional<std::uint32_t> address;  // the address the meter gave
    std::uint8_t status = 0;               // the refusal's status byte
    // With NoAnswer: why nothing came when it was not the meter's silence
    // (the adapter vanished, another meter answered the idle re-open).
    QString cause;
};

// 0x03/0x0F with the factory number; the meter answers with its address.
FactoryAddressResult FindAddressByFactoryNumber(MeterLink& link, std::uint32_t factoryNumber);
// 0x03/0x10 with the factory number and the new address, reply read 100 ms
// after the request; the meter answers with the address now in force.
FactoryAddressResult SetAddressByFactoryNumber(MeterLink& link, std::uint32_t factoryNumber,
                                               std::uint32_t address);

}  // namespace solvex
