// The serial facility the tool uses: COMn routed to whatever stands behind
// the number in the port map, a local serial device or a network gateway.
//
// Nothing above it knows which: the link, the port page and every operation
// see one facility, one steady clock and the same errors in the tool's
// words. The network part is created the first time a gateway port is
// opened, so a tool that only uses local ports never sets up a connection.
//
// Every front end (the window, a command-line reader) makes its facility
// with `createSerialFacility`; nothing else constructs the route.
//
// The network part lives in the module solvex-network.so (Qt Network), which
// is loaded the first time a gateway port is opened: a tool that only uses
// local ports never loads it, and pays nothing for it at start-up.
#pragma once

#include "platform/gateway_facility.h"
#include "platform/port_map.h"
#include "platform/serial_facility.h"

#include <QElapsedTimer>

#include <memory>

namespace solvex {

class QtSerialFacility;

class RoutedSerialFacility final : public SerialFacility {
public:
    explicit RoutedSerialFacility(PortMap map);
    ~RoutedSerialFacility() override;

    void setPortNumber(int number) override;
    int portNumber() const override { return number_; }
    void setBaudRate(int baud) override;
    int baudRate() const override { return baud_; }

    bool open(QString* error = nullptr) override;
    bool openWithProgress(OperationProgress& progress, QString* error = nullptr) override;
    void close() override;
    bool isOpen() const override;
    QString deviceLostText() const override;
    int replyAllowanceMs() const override;
    void checkPathAfterSilence() override;

    bool writeByte(std::uint8_t byte) override;
    std::optional<std::uint8_t> readByte() override;
    void discardInput() override;
    void discardOutput() override;

    std::int64_t nowMs() const override { return clock_.elapsed(); }
    void sleepMs(int ms) override;
    bool waitForByte(std::int64_t deadlineMs) override;

    const PortMap& portMap() const { return map_; }
    // The facility that serves the current port (local until a gateway port
    // is opened).
    SerialFacility& active() const { return *active_; }
    // The network part; null until a gateway port was first opened.
    GatewayFacility* network() const { return network_.get(); }

private:
    PortMap map_;
    std::unique_ptr<QtSerialFacility> local_;
    std::unique_ptr<GatewayFacility> network_;
    SerialFacility* active_ = nullptr;
    int number_ = 1;
    int baud_ = 9600;
    QElapsedTimer clock_;
};

// The one place where a front end gets its serial facility: COM numbers of
// the tool's folder (`ports/`, the built-in rule) routed to local ports and
// network gateways.
std::unique_ptr<SerialFacility> createSerialFacility(const QString& toolFolder);

// Loads the network module and makes its facility; null with the reason in
// `error` when the module cannot be found or loaded.
std::unique_ptr<GatewayFacility> loadGatewayFacility(QString* error);

}  // namespace solvex
