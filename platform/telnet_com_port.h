// Telnet framing with the COM-port control option (RFC 2217) for a line
// behind a network gateway. Pure bytes, no I/O.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace solvex {

// Telnet framing with the COM-port control option, without any I/O: bytes
// from the gateway go in, data bytes for the link and the answers owed to the
// gateway come out.
class TelnetComPort {
public:
    enum : std::uint8_t {
        SE = 240, NOP = 241, SB = 250, WILL = 251, WONT = 252, DO = 253, DONT = 254, IAC = 255,
        BINARY = 0, SGA = 3, COM_PORT = 44,
    };
    // COM-PORT-OPTION commands, client to server; the server answers +100.
    enum : std::uint8_t {
        SET_BAUDRATE = 1, SET_DATASIZE = 2, SET_PARITY = 3, SET_STOPSIZE = 4, SET_CONTROL = 5,
        PURGE_DATA = 12,
    };
    static constexpr int kServerOffset = 100;

    // What the tool asks for when the connection opens: to use the COM-port
    // option, and binary transmission both ways so that no byte is changed.
    QByteArray greeting();
    // The settings sub-negotiations: speed, 8 data bits, no parity, 1 stop
    // bit, no flow control.
    static QByteArray lineSettings(int baud);
    static QByteArray baudCommand(int baud);
    // Asks the gateway which speed is set (a speed of 0): a live gateway
    // answers with a speed report.
    static QByteArray baudQuery() { return baudCommand(0); }
    // True when `bytes` (the first a peer sent) open with a Telnet option
    // negotiation: the peer speaks Telnet, not a raw byte stream.
    static bool startsWithNegotiation(const QByteArray& bytes);
    // Empties the gateway's buffers of the line, so that nothing the line
    // held before the connection passes for a reply.
    static QByteArray purgeCommand();
    // A data byte as it goes on the wire (0xFF doubled).
    static void appendData(QByteArray& out, std::uint8_t byte);

    // Feeds bytes received from the gateway; data bytes are appended to
    // `data`, answers to negotiation to `reply` (to be sent back).
    void feed(const QByteArray& in, QByteArray& data, QByteArray& reply);

    // The gateway agreed to (true) or refused (false) the COM-port option;
    // empty while it has not said.
    std::optional<bool> comPortAccepted() const { return comPort_; }
    // The speed the gateway last reported as set; 0 before any report.
    int reportedBaud() const { return reportedBaud_; }
    // Reports of the line settings received so far (any COM-port answer).
    int settingsReports() const { return settingsReports_; }

private:
    void command(std::uint8_t verb, std::uint8_t option, QByteArray& reply);
    void subnegotiation(const QByteArray& sb);

    enum class State { Data, Iac, Verb, Sub, SubIac };
    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    QByteArray sub_;
    // Options we have agreed to, per side, so that an answer is sent once and
    // a request is never answered in a loop.
    bool weWill_[256] = {};
    bool theyWill_[256] = {};
    std::optional<bool> comPort_;
    int reportedBaud_ = 0;
    int settingsReports_ = 0;
};

}  // namespace solvex
