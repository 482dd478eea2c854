// The serial facility on a line behind a network gateway (an RS-485 to
// Ethernet or GSM converter, or ser2net), through Qt Network.
//
// Two ways of carrying the bytes:
//   - raw: the TCP stream is the line; the gateway's own setup fixes the
//     line speed;
//   - Telnet with the COM-port control option (RFC 2217): the tool sets the
//     speed it is given, 8 data bits, no parity, 1 stop bit and no flow
//     control at the far end, a 0xFF data byte travels doubled, and every
//     Telnet command in the incoming stream is taken out before the link
//     sees a byte.
//
// The link sees the same operations and the same steady clock as on a local
// port. Connecting runs through the event pump (the window stays alive), is
// bounded (5 s plus the gateway's allowance) and can be cancelled. A
// connection the gateway drops is reported like an adapter pulled out:
// `deviceLostText` names the gateway, the port counts as closed, and the next
// open connects again.
#pragma once

#include "platform/port_map.h"
#include "platform/serial_facility.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QTcpSocket;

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

class NetworkSerialFacility final : public SerialFacility {
public:
    NetworkSerialFacility();
    ~NetworkSerialFacility() override;

    // The gateway of the port; taken at the next open.
    void setGateway(const GatewayEntry& gateway);
    const GatewayEntry& gateway() const { return gateway_; }

    void setPortNumber(int number) override { number_ = number; }
    int portNumber() const override { return number_; }
    void setBaudRate(int baud) override;
    int baudRate() const override { return baud_; }

    bool open(QString* error = nullptr) override;
    bool openWithProgress(OperationProgress& progress, QString* error = nullptr) override;
    void close() override;
    bool isOpen() const override;
    QString deviceLostText() const override { return lost_; }
    int replyAllowanceMs() const override { return gateway_.allowanceMs; }

    bool writeByte(std::uint8_t byte) override;
    std::optional<std::uint8_t> readByte() override;
    void discardInput() override;
    void discardOutput() override;

    std::int64_t nowMs() const override { return clock_.elapsed(); }
    void sleepMs(int ms) override;
    bool waitForByte(std::int64_t deadlineMs) override;

    // Longest time an open may take: the connection and, for RFC 2217, the
    // gateway's agreement to the COM-port option and its speed report.
    int connectBoundMs() const;
    // The speed the gateway reported last (RFC 2217); 0 when none.
    int reportedBaud() const { return telnet_.reportedBaud(); }

    // "Нет связи со шлюзом 10.0.0.5:4001: соединение отклонено"
    static QString noLinkText(const QString& address, const QString& cause);

private:
    // One connection with its negotiation; the cause when it failed (empty
    // when cancelled), `closedByGateway` when the gateway hung up on it.
    std::optional<QString> connectOnce(OperationProgress& progress, std::int64_t deadline, bool* cancelled,
                                       bool* closedByGateway);
    // Takes what the socket holds through the Telnet filter into `input_`.
    void drain();
    // The connection broke: remember it with its cause, and close.
    void noteLoss(const QString& cause);
    bool checkAlive();
    void sendRaw(const QByteArray& bytes);
    // Turns the event loop (or blocks) until `ready` or the deadline, with
    // progress reports and cancel; false on deadline or cancel.
    template <typename Ready>
    bool waitFor(Ready ready, std::int64_t deadlineMs, OperationProgress* progress, bool* cancelled);

    GatewayEntry gateway_;
    std::unique_ptr<QTcpSocket> socket_;
    TelnetComPort telnet_;
    QByteArray input_;
    qsizetype inputPos_ = 0;
    int number_ = 1;
    int baud_ = 9600;
    bool connected_ = false;
    QElapsedTimer clock_;
    QString lost_;
};

}  // namespace solvex
