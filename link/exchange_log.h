// The exchange log: every frame on the line with its meaning, for finding out
// why a meter answers wrongly or not at all.
//
// The link records what it writes and what it receives through `record`; the
// log turns each event into one entry at once (time, direction, bytes in hex,
// one line of meaning) and keeps the last `capacity()` entries, dropping the
// oldest. Entries are numbered by a sequence that never restarts, so a
// viewer can tell which entries are new and which were dropped since it last
// looked, without the log knowing of any viewer.
//
// The log reads the protocol's shared encodings itself (numbers, dates, the
// clock). Payloads that only a feature understands (identity, timing,
// energies, measurements) are read by decoders that the layers above give
// it with `setReplyDecoder`; the link depends on no page.
//
// Passwords never reach an entry: the open-session request (0x02/0x02) and
// the password change (0x05/0x02) show their password bytes and their two
// checksum bytes as "**". While such a request is the last one written,
// bytes coming back (an adapter's echo, a reply carrying the request's
// bytes) are hidden the same way past the reply header.
#pragma once

#include "link/frame.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>

namespace solvex {

// What happened on the line.
enum class LineEvent {
    Request,     // a request written to the port
    Reply,       // a whole reply, checksum good
    BadCrc,      // a whole reply, checksum wrong
    Silent,      // an attempt ended without a (whole) header within its window
    LateHeader,  // the header was still arriving when the window closed
    Cut,         // the meter stopped in the middle of the reply
    Stray,       // bytes outside any reply, thrown away before a request
    Echo,        // the request itself coming back from an adapter that echoes
    NotSent,     // a request built but not written (refused by the link)
};

// Attempt details of the receive events.
struct AttemptInfo {
    int attempt = 1;   // 1 for the first attempt; for Request: the repeat number (0: first write)
    int limit = 0;     // attempts allowed for this kind of failure (0: not told)
    int windowMs = 0;  // the attempt's reply window
    int allowanceMs = 0;  // for Request: a gateway's allowance in force (0: a local port)
};

enum class LineDirection { ToMeter, FromMeter, None };

struct ExchangeEntry {
    std::uint64_t seq = 0;
    std::int64_t timeMs = 0;  // milliseconds since the epoch, local clock of the workstation
    LineEvent event = LineEvent::Request;
    LineDirection direction = LineDirection::None;
    // Command and sub-command the entry belongs to (for replies the echo;
    // for failed attempts the request's); empty for stray bytes.
    std::optional<CommandCode> command;
    QString hex;      // the bytes, secrets as "**"
    QString meaning;  // one line
};

class ExchangeLog {
public:
    static constexpr int kDefaultCapacity = 5000;
    // Longest run of stray bytes kept in one entry; the count tells the rest.
    static constexpr int kStrayBytesKept = 64;

    explicit ExchangeLog(int capacity = kDefaultCapacity);

    // The clock of the entries (milliseconds since the epoch); the wall clock
    // unless a test sets another.
    std::function<std::int64_t()> clock;

    // Reads a reply payload of one command as a line of meaning; empty when
    // the payload is not what the command answers with.
    using PayloadDecoder = std::function<QString(const QByteArray& payload)>;
    // The decoder of a command's reply payloads, in place of the log's own
    // reading (or of none: "N байт данных").
    void setReplyDecoder(CommandCode command, PayloadDecoder decoder);

    // Records one event of the line. `bytes` are the bytes as they went out
    // or came in.
    void record(LineEvent event, const QByteArray& bytes, AttemptInfo attempt = {});

    void clear();

    int capacity() const { return capacity_; }
    int size() const { return static_cast<int>(entries_.size()); }
    bool isEmpty() const { return entries_.empty(); }
    // Sequence number of the oldest kept entry, and of the next to come.
    std::uint64_t firstSeq() const { return nextSeq_ - entries_.size(); }
    std::uint64_t nextSeq() const { return nextSeq_; }
    // The entry with index 0 .. size() - 1, oldest first.
    const ExchangeEntry& at(int index) const { return entries_[static_cast<std::size_t>(index)]; }

    // ---- text forms ----
    // "14:30:45.123"
    static QString timeText(std::int64_t timeMs);
    // "→ сч." / "← сч." / "" for the direction column.
    static QString directionText(LineDirection direction);
    // One line of text per entry: date and time, direction, meaning, bytes.
    static QString lineText(const ExchangeEntry& entry);
    // The whole log as the text of a saved file (UTF-8), with a heading line.
    QString text(std::int64_t savedAtMs) const;

    // ---- decoders used by the entries (also by tests) ----
    // The name of a command from the command index; empty when unknown.
    static QString commandName(CommandCode command);
    // Every command of the index, in index order.
    static QList<CommandCode> knownCommands();
    // "06/14" for a command.
    static QString commandKey(CommandCode command);
    // Byte positions of a request frame that carry a secret (password bytes
    // and the checksum); empty for requests without one.
    static QList<int> secretPositions(const QByteArray& request);

private:
    ExchangeEntry& append(LineEvent event, LineDirection direction);
    QString describeRequest(const QByteArray& frame, int repeat) const;
    QString describeReply(const QByteArray& bytes, LineEvent event, const AttemptInfo& attempt) const;
    QString replyPayloadText(CommandCode command, const QByteArray& payload) const;

    int capacity_;
    std::deque<ExchangeEntry> entries_;
    std::uint64_t nextSeq_ = 0;
    // The last request written: its header for the replies to be compared
    // with (address, a reply that repeats the request), its
    // command for the attempt entries that follow, and whether it carried a
    // password.
    QByteArray lastRequest_;
    std::optional<CommandCode> lastCommand_;
    bool secretOnLine_ = false;
    // Decoders given from above, by command and sub-command.
    std::map<std::uint16_t, PayloadDecoder> replyDecoders_;
};

}  // namespace solvex
