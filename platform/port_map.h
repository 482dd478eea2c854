// Numbered ports COMn on Linux.
//
// A symbolic link `ports/COMn` in the tool's folder names the device of COMn
// and takes precedence. Serial devices without a link are numbered by their
// kernel name, so a number stays the same from one start to the next:
//   /dev/ttyS0..ttyS7     -> COM1..COM8
//   /dev/ttyUSB0..ttyUSB7 -> COM9..COM16
//   /dev/ttyACM0..ttyACM7 -> COM17..COM24
// Anything else (pseudo-terminals, other adapters) is reached through a link.
#pragma once

#include <QList>
#include <QString>

namespace solvex {

class PortMap {
public:
    // `toolFolder` holds the `ports` folder of links.
    explicit PortMap(QString toolFolder);

    // The device of COMn, or empty when none is known.
    QString devicePath(int number) const;
    // Numbers 1..limit whose device exists (free or busy), ascending.
    QList<int> existingPorts(int limit) const;

    QString portsFolder() const;

    // The number the built-in rule gives a device name such as "ttyUSB2";
    // 0 when the rule gives none.
    static int ruleNumber(const QString& deviceName);
    // The device name the built-in rule gives to COMn; empty when none.
    static QString ruleDevice(int number);

private:
    QString toolFolder_;
};

}  // namespace solvex
