// The reader's serial line: the one place where `solvex-read` makes its
// serial facility, as the window makes its own at start-up.
//
// A COM number goes through the tool's port map (a link ports/COMn in the
// tool's folder, a gateway file there, or the built-in rule), exactly as the
// window numbers ports; a gateway number reaches its line over the network.
// A device path is reached the same way through a private link of its own,
// so the facility and its messages are the window's.
#pragma once

#include "cli/read_options.h"
#include "platform/port_map.h"
#include "platform/serial_facility.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace solvex {
class OperationProgress;
}

namespace solvex::cli {

struct ReadPort {
    // Holds the private link of a device path; outlives the facility.
    std::unique_ptr<QTemporaryDir> linkFolder;
    std::unique_ptr<SerialFacility> facility;
    QString name;    // "COM 3", or the device path as given
    QString device;  // the device or gateway the name leads to (empty when none)
    PortMap map{QString()};
};

// Makes the facility for `choice` at `baud`; the port is not opened yet.
ReadPort makeReadPort(const QString& toolFolder, const PortChoice& choice, int baud);

// Opens the port. On failure returns false and a message naming the port
// and the reason (missing device, no permission, busy with another program).
// A gateway's connection reports through `progress` and stops when it is
// cancelled there (an interrupt signal).
bool openReadPort(ReadPort& port, QString* error, OperationProgress* progress = nullptr);

}  // namespace solvex::cli
