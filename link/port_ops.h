// Port selection and the link check, as plain operations: they act on the
// serial facility and the link and return what the port page shows.
#pragma once

#include "link/frame.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace solvex {

class MeterLink;
class OperationProgress;
class SerialFacility;

// Highest port number listed when the window is created and after a refresh.
inline constexpr int kPortLimitAtStart = 50;
inline constexpr int kPortLimitAfterRefresh = 25;

// The speed list, by position (MyIni.ini keeps the position).
inline const QStringList kSpeedEntries{QStringLiteral("2400"), QStringLiteral("4800"),
                                       QStringLiteral("9600")};
// What the speed list shows until an entry is picked.
inline const QString kDefaultSpeedText = QStringLiteral("9600");

// "COM 3" for port 3.
QString portEntryText(int number);
// The port number of an entry "COM 3"; empty when the text is no entry.
std::optional<int> portNumberOfEntry(const QString& entry);
QStringList portEntries(const QList<int>& numbers);
// The speed-list text read as a decimal number; 0 when it is none.
int speedOfText(const QString& text);

// Panel 0 of the status bar: "Com-port 3  открыт" / "Com-port 3  закрыт".
QString portPanelText(int number, bool open);

// Colour of the port list, telling the port's state.
enum class PortColour {
    Window,   // nothing happened yet
    Lime,     // the tool has just opened the port
    Red,      // opening failed
    Fuchsia,  // the refresh button closed the port
};

// What an operation on the port leaves for the page to show.
struct PortOutcome {
    bool openMark = false;   // the port-open mark
    PortColour colour = PortColour::Window;
    QString panelText;       // panel 0
    // A message for the operator: the facility's own text naming the port
    // and the reason; empty when the facility reported nothing.
    QString error;
};

// ComPortOpen: selects port `number` at `baud` (an open port on another
// number is closed and the new one opened), opens it when closed and, once
// open, discards both buffers. A failed open leaves the mark clear, the
// colour red and the closed text; "Открыть" must then be disabled.
// An opening that takes a while (a network gateway) reports through
// `progress` and stops when the operator cancels there.
PortOutcome ComPortOpen(SerialFacility& port, int number, int baud, OperationProgress* progress = nullptr);

// The refresh button's close: when the port is open it is closed and the
// outcome (mark clear, fuchsia, closed text) is returned; nothing otherwise.
std::optional<PortOutcome> closePortForRefresh(SerialFacility& port);

struct LinkCheckOutcome {
    // The meter answered with a payload of at least four bytes.
    bool answered = false;
    // The address learnt from the reply, now the link's current address.
    std::optional<Address> address;
    // A reply came but damaged: a bad checksum, cut short, or late (replies
    // of several meters of a shared line running into each other). The line
    // answers, but an address read from it would be nobody's: none is learnt.
    bool damaged = false;
};

// The link check: 0x01/0x01 to 00 00 00 00 with control byte 0xA0. A reply
// with a payload gives the meter's address (first four payload bytes, as
// they are), which becomes the current address. A damaged reply gives no
// address (see `damaged`); silence leaves the current address unchanged.
LinkCheckOutcome linkCheck(MeterLink& link);

}  // namespace solvex
