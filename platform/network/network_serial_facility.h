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
//
// It is built as a module of its own (solvex-network.so), loaded the first
// time a gateway port is opened (platform/routed_serial_facility.h), so a
// tool that only uses local ports never loads Qt Network.
#pragma once

#include "platform/gateway_facility.h"
#include "platform/telnet_com_port.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QTcpSocket;

namespace solvex {

class NetworkSerialFacility final : public GatewayFacility {
public:
    NetworkSerialFacility();
    ~NetworkSerialFacility() override;

    // The gateway of the port; taken at the next open.
    void setGateway(const GatewayEntry& gateway) override;
    const GatewayEntry& gateway() const override { return gateway_; }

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
    // Bytes the peer has not acknowledged still in the socket's output queue,
    // then, in RFC 2217 mode, a speed question the gateway must answer within
    // its allowance: a path that fails either is reported lost ("шлюз не
    // подтверждает прием"), not left for the meter to be blamed.
    void checkPathAfterSilence() override;

    bool writeByte(std::uint8_t byte) override;
    std::optional<std::uint8_t> readByte() override;
    void discardInput() override;
    void discardOutput() override;

    std::int64_t nowMs() const override { return clock_.elapsed(); }
    void sleepMs(int ms) override;
    bool waitForByte(std::int64_t deadlineMs) override;

    // Longest time an open may take: the connection and, for RFC 2217, the
    // gateway's agreement to the COM-port option and its speed report.
    int connectBoundMs() const override;
    int reportedBaud() const override { return telnet_.reportedBaud(); }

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
    // The gateway closed the connection while no operation ran.
    void peerClosed();
    // Bytes written but not yet acknowledged by the peer; 0 when unknown.
    int unacknowledgedBytes() const;
    // Looks the gateway's name up without blocking the window or the exit of
    // the program: the address to connect to, or the cause.
    std::optional<QString> resolveHost(OperationProgress& progress, std::int64_t deadline, bool* cancelled,
                                       QString* address);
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
