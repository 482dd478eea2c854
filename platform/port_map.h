// Numbered ports COMn on Linux.
//
// A symbolic link `ports/COMn` in the tool's folder names the device of COMn
// and takes precedence. Serial devices without a link are numbered by their
// kernel name, so a number stays the same from one start to the next:
//   /dev/ttyS0..ttyS7     -> COM1..COM8
//   /dev/ttyUSB0..ttyUSB7 -> COM9..COM16
//   /dev/ttyACM0..ttyACM7 -> COM17..COM24
// Anything else (pseudo-terminals, other adapters) is reached through a link.
//
// A COM number can also stand for a line behind a network gateway: then
// `ports/COMn` is a small, non-empty text file (not a link) whose first line is
//   tcp://HOST:PORT[?allowance=MS]       raw bytes over TCP
//   rfc2217://HOST:PORT[?allowance=MS]   Telnet with COM-port control
// A file that does not read so is malformed: it is reported with its reason
// and its number is not listed.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace solvex {

// How the bytes travel to a gateway.
enum class GatewayMode { Raw, Rfc2217 };

// Extra time a gateway may add to every reply, in milliseconds.
inline constexpr int kGatewayAllowanceMax = 5000;
inline constexpr int kGatewayAllowanceDefault = 100;
// Highest COM number a gateway may take (the longest port list).
inline constexpr int kGatewayNumberMax = 50;

struct GatewayEntry {
    int number = 0;  // COMn
    GatewayMode mode = GatewayMode::Raw;
    QString host;
    int tcpPort = 0;
    int allowanceMs = kGatewayAllowanceDefault;

    // "10.0.0.5:4001" ("[::1]:4001" for an IPv6 address).
    QString address() const;
    // The first line of the file: "rfc2217://10.0.0.5:4001?allowance=100".
    QString text() const;
    // For the port list's tooltip and accessible description.
    QString description() const;
    bool operator==(const GatewayEntry&) const = default;
};

// Text from a file or the operator, as a message quotes it: at most
// `limit` characters (then "…"), control characters and bytes that are no
// text escaped as \xNN, so that a binary or huge file stays readable.
QString quotedText(const QString& text, int limit = 40);

// The tool's words for a gateway that cannot be reached:
// "Нет связи со шлюзом 10.0.0.5:4001: соединение отклонено".
QString gatewayNoLinkText(const QString& address, const QString& cause);

// A `ports/COMn` file that names no device and no valid gateway.
struct MalformedPortFile {
    int number = 0;
    QString path;
    QString reason;  // in the tool's words, without a final stop
};

class PortMap {
public:
    // `toolFolder` holds the `ports` folder of links.
    explicit PortMap(QString toolFolder);

    // The device of COMn, or empty when none is known.
    QString devicePath(int number) const;
    // Numbers 1..limit whose device exists (free or busy), ascending.
    QList<int> existingPorts(int limit) const;

    QString portsFolder() const;
    // `ports/COMn`.
    QString portFilePath(int number) const;

    // The gateway that COMn stands for; empty when COMn is no gateway file
    // or the file is malformed (then `malformed` says why, when given).
    std::optional<GatewayEntry> gateway(int number, QString* malformed = nullptr) const;
    // Gateway files 1..limit that cannot be read, ascending.
    QList<MalformedPortFile> malformedFiles(int limit) const;
    // Writes `entry` as ports/COMn, replacing the file whole. A link to a
    // device at that number is left alone and refused. False with a message
    // in `error` on failure.
    bool writeGateway(const GatewayEntry& entry, QString* error = nullptr) const;
    // Removes the gateway file of COMn (never a link to a device).
    bool removeGateway(int number, QString* error = nullptr) const;

    // Parses the first line of a gateway file; on failure returns nothing and
    // puts the reason in `reason`.
    static std::optional<GatewayEntry> parseGatewayLine(const QString& line, QString* reason);
    // The gateway's host as typed: a name, an IPv4 address, or an IPv6
    // address with or without brackets (returned without them). A colon is
    // taken only as part of an IPv6 address; "10.0.0.5:4001" is refused.
    static std::optional<QString> parseGatewayHost(const QString& text, QString* reason);

    // The device COMn reaches now (a link's target, a stand-in file, a
    // serial device by the built-in rule); empty when it reaches none or is
    // a gateway.
    QString reachedDevice(int number) const;
    // The number proposed for a new gateway: the first of 1..limit that
    // reaches no device and holds no file of `ports`, preferring those the
    // built-in rule gives no device name; 0 when every one is taken.
    int firstFreeNumber(int limit) const;

    // The number the built-in rule gives a device name such as "ttyUSB2";
    // 0 when the rule gives none.
    static int ruleNumber(const QString& deviceName);
    // The device name the built-in rule gives to COMn; empty when none.
    static QString ruleDevice(int number);

private:
    QString toolFolder_;
};

}  // namespace solvex
