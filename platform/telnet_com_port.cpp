/*
 * Handles the Telnet side of a serial line reached through a network gateway, with no I/O of its
 * own. `feed` moves each incoming byte through the states Data, Iac, Verb, Sub and SubIac. Plain
 * data passes through, each option verb goes to `command`, and each finished sub-negotiation goes
 * to `subnegotiation`. `command` answers the gateway's option requests and uses the per-side
 * `weWill_`/`theyWill_` flags so that a repeated request draws no repeated answer.
 * `subnegotiation` counts COM-port server reports and keeps the last reported speed. `greeting`
 * marks its own requests as already agreed, so the gateway's answers to them are not echoed back.
 */
#include "platform/telnet_com_port.h"

namespace solvex {

// ---- Telnet with the COM-port option ----------------------------------------

namespace {

// Frames a COM-port sub-negotiation as IAC SB COM_PORT command value IAC SE. Value bytes go
// through appendData, so a 0xFF in the value is doubled and not read as the end marker: a speed of
// 255 goes out as 00 00 00 FF FF.
QByteArray comPortCommand(std::uint8_t command, const QByteArray& value)
{
    QByteArray out;
    out.append(char(TelnetComPort::IAC));
    out.append(char(TelnetComPort::SB));
    out.append(char(TelnetComPort::COM_PORT));
    out.append(char(command));
    for (char c : value)
        TelnetComPort::appendData(out, static_cast<std::uint8_t>(c));
    out.append(char(TelnetComPort::IAC));
    out.append(char(TelnetComPort::SE));
    return out;
}

QByteArray verb(std::uint8_t v, std::uint8_t option)
{
    return QByteArray{} + char(TelnetComPort::IAC) + char(v) + char(option);
}

// Options the tool takes part in; everything else is refused.
bool wanted(std::uint8_t option)
{
    return option == TelnetComPort::BINARY || option == TelnetComPort::SGA || option == TelnetComPort::COM_PORT;
}

}  // namespace

QByteArray TelnetComPort::greeting()
{
    // Asked for now, so the gateway's agreement needs no further answer.
    weWill_[COM_PORT] = weWill_[BINARY] = theyWill_[BINARY] = true;
    return verb(WILL, COM_PORT) + verb(WILL, BINARY) + verb(DO, BINARY);
}

QByteArray TelnetComPort::baudCommand(int baud)
{
    // The speed is sent as four bytes, most significant first: 9600 (0x2580) becomes 00 00 25 80.
    QByteArray value(4, '\0');
    value[0] = char((baud >> 24) & 0xFF);
    value[1] = char((baud >> 16) & 0xFF);
    value[2] = char((baud >> 8) & 0xFF);
    value[3] = char(baud & 0xFF);
    return comPortCommand(SET_BAUDRATE, value);
}

QByteArray TelnetComPort::lineSettings(int baud)
{
    // 8 data bits; parity 1 = none; stop size 1 = one bit; control 1 = no flow control.
    return baudCommand(baud) + comPortCommand(SET_DATASIZE, QByteArray(1, char(8))) +
           comPortCommand(SET_PARITY, QByteArray(1, char(1))) + comPortCommand(SET_STOPSIZE, QByteArray(1, char(1))) +
           comPortCommand(SET_CONTROL, QByteArray(1, char(1)));
}

QByteArray TelnetComPort::purgeCommand()
{
    // 3: both the gateway's receive and transmit buffers.
    return comPortCommand(PURGE_DATA, QByteArray(1, char(3)));
}

bool TelnetComPort::startsWithNegotiation(const QByteArray& bytes)
{
    // Needs IAC followed by SB or by one of the verbs WILL, WONT, DO or DONT, whose codes 251 to
    // 254 are contiguous, plus at least an option byte.
    return bytes.size() >= 3 && std::uint8_t(bytes[0]) == IAC &&
           (std::uint8_t(bytes[1]) == SB || (std::uint8_t(bytes[1]) >= WILL && std::uint8_t(bytes[1]) <= DONT));
}

void TelnetComPort::appendData(QByteArray& out, std::uint8_t byte)
{
    out.append(static_cast<char>(byte));
    if (byte == IAC)
        out.append(static_cast<char>(byte));
}

void TelnetComPort::command(std::uint8_t v, std::uint8_t option, QByteArray& reply)
{
    // Each branch answers only when a flag actually changes, so a request the peer repeats is not
    // answered again and two sides cannot bounce the same verb back and forth.
    switch (v) {
    case DO:
        if (wanted(option)) {
            // DO COM_PORT is the gateway accepting our WILL. Because greeting already set
            // weWill_[COM_PORT], no second WILL is sent.
            if (option == COM_PORT)
                comPort_ = true;
            if (!weWill_[option]) {
                weWill_[option] = true;
                reply += verb(WILL, option);
            }
        } else {
            // Unwanted options are refused on every request, since no flag records the refusal.
            reply += verb(WONT, option);
        }
        break;
    case DONT:
        // DONT COM_PORT is a refusal, so comPortAccepted then reports false.
        if (option == COM_PORT)
            comPort_ = false;
        if (weWill_[option]) {
            weWill_[option] = false;
            reply += verb(WONT, option);
        }
        break;
    case WILL:
        // The server side of the COM-port option is the server's own business;
        // binary and suppress-go-ahead from the gateway are welcome.
        if (option == BINARY || option == SGA) {
            if (!theyWill_[option]) {
                theyWill_[option] = true;
                reply += verb(DO, option);
            }
        } else {
            // Every other option the gateway offers, COM_PORT included, is declined.
            reply += verb(DONT, option);
        }
        break;
    case WONT:
        if (theyWill_[option]) {
            theyWill_[option] = false;
            reply += verb(DONT, option);
        }
        break;
    default: break;
    }
}

void TelnetComPort::subnegotiation(const QByteArray& sb)
{
    // `sb` holds the bytes between IAC SB and IAC SE: sb[0] is the option and sb[1] the command.
    // Server answers are the client codes plus 100, so a speed report is 101.
    if (sb.size() < 2 || std::uint8_t(sb[0]) != COM_PORT)
        return;
    const int cmd = std::uint8_t(sb[1]);
    if (cmd < kServerOffset)
        return;
    // Any server answer counts as a settings report, whatever its command.
    ++settingsReports_;
    if (cmd == kServerOffset + SET_BAUDRATE && sb.size() >= 6) {
        // A report shorter than four value bytes leaves the stored speed as it was. A report of 00
        // 00 25 80 stores 9600.
        reportedBaud_ = (std::uint8_t(sb[2]) << 24) | (std::uint8_t(sb[3]) << 16) | (std::uint8_t(sb[4]) << 8) |
                        std::uint8_t(sb[5]);
    }
}

void TelnetComPort::feed(const QByteArray& in, QByteArray& data, QByteArray& reply)
{
    // state_ survives between calls, so an IAC sequence split across two reads continues where it
    // stopped.
    for (char c : in) {
        const auto b = static_cast<std::uint8_t>(c);
        switch (state_) {
        case State::Data:
            if (b == IAC)
                state_ = State::Iac;
            else
                data.append(c);
            break;
        case State::Iac:
            if (b == IAC) {
                data.append(c);  // a doubled 0xFF is one data byte
                state_ = State::Data;
            } else if (b == SB) {
                sub_.clear();
                state_ = State::Sub;
            } else if (b >= WILL && b <= DONT) {
                verb_ = b;
                state_ = State::Verb;
            } else {
                state_ = State::Data;  // NOP, GA, DM and the like carry no data
            }
            break;
        case State::Verb:
            // The byte after a verb is its option.
            command(verb_, b, reply);
            state_ = State::Data;
            break;
        case State::Sub:
            if (b == IAC)
                state_ = State::SubIac;
            else if (sub_.size() < 64)
                sub_.append(c);
            break;
        case State::SubIac:
            if (b == SE) {
                subnegotiation(sub_);
                state_ = State::Data;
            } else {
                // IAC IAC inside a sub-negotiation is one 0xFF. Any other byte after IAC except SE
                // is dropped, and parsing continues inside the sub-negotiation.
                if (b == IAC && sub_.size() < 64)
                    sub_.append(c);
                state_ = State::Sub;
            }
            break;
        }
    }
}

}  // namespace solvex
