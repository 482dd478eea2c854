/*
 * Forwards every serial operation to one active facility: the local serial port, or a network
 * gateway facility made from a module on first need. Only openWithProgress changes the route. It
 * reads the port map, refuses a malformed file, picks local or gateway, closes the previously
 * active facility on a switch, and hands it the number and baud rate before opening. The router
 * keeps its own clock, so waitForByte shifts deadlines onto the active facility's clock.
 */
#include "platform/routed_serial_facility.h"

#include "platform/private_module.h"

#include "platform/operation_progress.h"
#include "platform/qt_serial_facility.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

namespace solvex {

RoutedSerialFacility::RoutedSerialFacility(PortMap map)
    : map_(std::move(map)), local_(std::make_unique<QtSerialFacility>(map_))
{
    // From here on active_ is never null, so the forwarding calls need no check before the first
    // open.
    active_ = local_.get();
    clock_.start();
}

RoutedSerialFacility::~RoutedSerialFacility()
{
    if (network_)
        network_->close();
    local_->close();
}

void RoutedSerialFacility::setPortNumber(int number)
{
    if (number == number_)
        return;
    const bool wasOpen = isOpen();
    close();
    number_ = number;
    if (wasOpen)
        open();
}

void RoutedSerialFacility::setBaudRate(int baud)
{
    baud_ = baud;
    local_->setBaudRate(baud);
    if (network_)
        network_->setBaudRate(baud);
}

bool RoutedSerialFacility::open(QString* error)
{
    NoProgress none;
    return openWithProgress(none, error);
}

bool RoutedSerialFacility::openWithProgress(OperationProgress& progress, QString* error)
{
    // The port map is read at every open: a gateway added, changed or
    // removed on the port page counts from the next open on.
    QString malformed;
    const std::optional<GatewayEntry> gateway = map_.gateway(number_, &malformed);
    // A malformed file refuses the open instead of falling back to a device the built-in rule
    // gives that number.
    if (!gateway && !malformed.isEmpty()) {
        if (error)
            *error = QStringLiteral("Порт COM %1 не открыт: файл %2 неверен: %3.")
                         .arg(number_)
                         .arg(map_.portFilePath(number_), malformed);
        return false;
    }
    SerialFacility* wanted = local_.get();
    if (gateway) {
        if (!network_) {
            QString why;
            network_ = loadGatewayFacility(&why);
            // A failed load leaves network_ null, so the next gateway open tries again.
            if (!network_) {
                if (error)
                    *error = QStringLiteral("Порт COM %1 (шлюз %2) не открыт: %3.")
                                 .arg(number_)
                                 .arg(gateway->address(), why);
                return false;
            }
            network_->setBaudRate(baud_);
            // The network part notices a closed connection between operations.
            network_->portLostNotice = [this](const QString& text) {
                // Notices from the network part reach the listener only while that part serves the
                // port.
                if (portLostNotice && active_ == network_.get())
                    portLostNotice(text);
            };
        }
        network_->setGateway(*gateway);
        wanted = network_.get();
    }
    // Switching closes the facility left behind, so only one route holds a line at a time.
    if (wanted != active_)
        active_->close();
    active_ = wanted;
    active_->setPortNumber(number_);
    active_->setBaudRate(baud_);
    return active_->openWithProgress(progress, error);
}

void RoutedSerialFacility::close() { active_->close(); }

bool RoutedSerialFacility::isOpen() const { return active_->isOpen(); }

QString RoutedSerialFacility::deviceLostText() const { return active_->deviceLostText(); }

int RoutedSerialFacility::replyAllowanceMs() const { return active_->replyAllowanceMs(); }

void RoutedSerialFacility::checkPathAfterSilence() { active_->checkPathAfterSilence(); }

bool RoutedSerialFacility::writeByte(std::uint8_t byte) { return active_->writeByte(byte); }

std::optional<std::uint8_t> RoutedSerialFacility::readByte() { return active_->readByte(); }

void RoutedSerialFacility::discardInput() { active_->discardInput(); }

void RoutedSerialFacility::discardOutput() { active_->discardOutput(); }

void RoutedSerialFacility::sleepMs(int ms) { active_->sleepMs(ms); }

bool RoutedSerialFacility::waitForByte(std::int64_t deadlineMs)
{
    // The deadline is on this facility's clock; the active one keeps its own.
    return active_->waitForByte(active_->nowMs() + (deadlineMs - nowMs()));
}

namespace {
constexpr char kModuleName[] = "solvex-network.so";
using CreateGatewayFacility = GatewayFacility* (*)();
}  // namespace

std::unique_ptr<GatewayFacility> loadGatewayFacility(QString* error)
{
#ifdef SOLVEX_NETWORK_MODULE_BUILD_DIR
    const QString buildFolder = QStringLiteral(SOLVEX_NETWORK_MODULE_BUILD_DIR);
#else
    const QString buildFolder;
#endif
    static QLibrary module;
    static CreateGatewayFacility create = nullptr;
    // The statics keep the module and its entry point for the life of the process. Once create is
    // set, later calls only construct a facility; a failed load leaves it null, so the next call
    // retries.
    if (!create) {
        QList<QFunctionPointer> resolved;
        if (!loadPrivateModule(module, kModuleName, buildFolder, {"solvex_create_gateway_facility"}, &resolved,
                               QStringLiteral("модуль сетевых шлюзов"), error))
            return nullptr;
        create = reinterpret_cast<CreateGatewayFacility>(resolved.first());
    }
    // Each call makes a new facility, owned by the caller.
    return std::unique_ptr<GatewayFacility>(create());
}

std::unique_ptr<SerialFacility> createSerialFacility(const QString& toolFolder)
{
    return std::make_unique<RoutedSerialFacility>(PortMap(toolFolder));
}

}  // namespace solvex
