// The serial facility on a real port, through Qt SerialPort, in real time.
#pragma once

#include "platform/port_map.h"
#include "platform/serial_facility.h"

#include <QElapsedTimer>
#include <QSerialPort>

#include <memory>

namespace solvex {

class QtSerialFacility final : public SerialFacility {
public:
    explicit QtSerialFacility(PortMap map);
    ~QtSerialFacility() override;

    void setPortNumber(int number) override;
    int portNumber() const override { return number_; }
    void setBaudRate(int baud) override;
    int baudRate() const override { return baud_; }

    bool open(QString* error = nullptr) override;
    void close() override;
    bool isOpen() const override;
    QString deviceLostText() const override { return lost_; }

    bool writeByte(std::uint8_t byte) override;
    std::optional<std::uint8_t> readByte() override;
    void discardInput() override;
    void discardOutput() override;

    std::int64_t nowMs() const override;
    void sleepMs(int ms) override;
    bool waitForByte(std::int64_t deadlineMs) override;

    const PortMap& portMap() const { return map_; }
    // The message for a port that failed to open, naming the port and what
    // a technician can check; always in the tool's words, never the
    // system's own (English) text.
    static QString openErrorText(int number, const QString& device, QSerialPort::SerialPortError error,
                                 const QString& systemText = QString());
    // The message for a port whose device another program of the tool (or
    // any program that takes the same lock) holds, under whatever name.
    static QString busyText(int number, const QString& device);
    // The message for a device that vanished while its port was open.
    static QString lostText(int number, const QString& device);

private:
    void pullAvailable();
    // After an operation on the port: a vanished device closes the port and
    // is remembered. True when the device is gone.
    bool noteLoss();

    PortMap map_;
    std::unique_ptr<QSerialPort> port_;
    int number_ = 1;
    int baud_ = 9600;
    QElapsedTimer clock_;
    QString lost_;
    QString device_;  // the device path of the open port
};

}  // namespace solvex
