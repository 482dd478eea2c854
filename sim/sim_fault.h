// Faults that the simulated line can inject into the meters' replies, and
// their one-line text form (used by --fault and by the state file).
//
// Text form:  KIND[:WHAT[:COUNT[:ARG]]]
//   KIND   silence | late | slow | crc | status | cut | lose | noise | short
//   WHAT   any (or empty) | CC/SS in hex, e.g. 06/14; optionally followed by
//          @FACTORY to hit one meter only, e.g. 06/15@20210003 or any@20210002,
//          and by +SKIP to let that many matching replies through first,
//          e.g. 06/31+4: the fifth journal reply on (the third batch of a
//          read from the journal page, after the two header reads)
//   COUNT  how many matching replies to affect; -1 or empty: every one
//   ARG    late: extra delay in ms before the reply starts (400)
//          slow: ms from one reply byte to the next (60)
//          status: the status byte to send, decimal or 0x.. (3)
//          cut: bytes sent before the reply stops (4)
//          lose: leading bytes lost (1)
//          noise: hex bytes (A5FF) or rN for N seeded random bytes (r4),
//                 optionally @POS to insert them before reply byte POS (0)
//          short: payload bytes dropped from the end of the reply's
//                 payload, length byte and checksum made to match (1)
#pragma once

#include "link/frame.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace solvex::sim {

struct Fault {
    enum class Kind {
        Silence,  // the reply is not sent
        Late,     // the reply starts delayMs later than usual
        Slow,     // the reply's bytes follow each other paceMs apart
        BadCrc,   // the reply's checksum is wrong
        Status,   // the reply carries `status` (checksum made to match)
        Cut,      // only the first `bytes` bytes of the reply are sent
        Lose,     // the first `bytes` bytes of the reply are lost
        Noise,    // extra bytes on the line inside or before the reply
        Short,    // the reply's payload loses its last `bytes` bytes; a whole, good frame
    };

    Kind kind = Kind::Silence;
    std::optional<CommandCode> command;          // empty: every command
    std::optional<std::uint32_t> factoryNumber;  // empty: every meter
    int count = -1;                              // replies still to affect; -1: forever
    int skip = 0;                                // matching replies still let through first

    double delayMs = 400;
    double paceMs = 60;
    std::uint8_t status = 3;
    int bytes = 4;
    QByteArray noise;        // Noise: these bytes; when empty, `randomNoise` random bytes
    int randomNoise = 4;
    int noiseAt = 0;         // Noise: inserted before this reply byte

    bool active() const { return count != 0; }
    bool matches(CommandCode request, std::uint32_t meterFactoryNumber) const;

    static std::optional<Fault> parse(const QString& text, QString* error = nullptr);
    // The text form; parse(text()) gives an equal fault.
    QString text() const;

    friend bool operator==(const Fault&, const Fault&) = default;
};

}  // namespace solvex::sim
