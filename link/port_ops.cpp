/*
 * Turns port-page actions into plain operations on the serial facility and the link: reading and
 * formatting the port and speed entries, opening or closing the port, and the broadcast link
 * check. Each operation returns a PortOutcome or LinkCheckOutcome holding what the page shows, so
 * no widget is touched here. ComPortOpen and closePortForRefresh only act on the facility;
 * linkCheck sends through MeterLink and makes the reply's address current only when the reply is
 * whole and carries one.
 */
#include "link/port_ops.h"

#include "link/meter_link.h"
#include "platform/operation_progress.h"
#include "platform/serial_facility.h"

#include <QRegularExpression>

namespace solvex {

QString portEntryText(int number) { return QStringLiteral("COM %1").arg(number); }

std::optional<int> portNumberOfEntry(const QString& entry)
{
    static const QRegularExpression re(QStringLiteral("^COM (\\d+)$"));
    const auto m = re.match(entry);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int n = m.captured(1).toInt(&ok);
    // The regex allows exactly one space and digits only, so "COM3" gives nothing; digits beyond
    // the int range fail toInt, and "COM 0" is refused by the n > 0 test.
    return ok && n > 0 ? std::optional<int>(n) : std::nullopt;
}

QStringList portEntries(const QList<int>& numbers)
{
    QStringList entries;
    for (int n : numbers)
        entries.append(portEntryText(n));
    return entries;
}

int speedOfText(const QString& text)
{
    bool ok = false;
    const int baud = text.trimmed().toInt(&ok);
    // Trimmed first, so " 9600 " gives 9600; "abc" or "-1" give 0, which ComPortOpen takes as
    // "keep the current speed".
    return ok && baud > 0 ? baud : 0;
}

QString portPanelText(int number, bool open)
{
    return QStringLiteral("Com-port ") + QString::number(number) +
           (open ? QStringLiteral("  открыт") : QStringLiteral("  закрыт"));
}

PortOutcome ComPortOpen(SerialFacility& port, int number, int baud, OperationProgress* progress)
{
    // The port open on another number is closed here rather than reopened by
    // the facility, so that opening the new one reports its progress (a
    // gateway's connection) and can be cancelled.
    if (port.portNumber() != number && port.isOpen())
        port.close();
    port.setPortNumber(number);
    // A speed of 0 leaves the facility's baud rate as it was.
    if (baud > 0)
        port.setBaudRate(baud);

    PortOutcome outcome;
    if (!port.isOpen()) {
        if (progress)
            port.openWithProgress(*progress, &outcome.error);
        else
            port.open(&outcome.error);
    }

    if (port.isOpen()) {
        outcome.error.clear();
        outcome.openMark = true;
        outcome.colour = PortColour::Lime;
        outcome.panelText = portPanelText(number, true);
        // Both buffers are emptied so bytes from before the open are not read as part of the first
        // reply.
        port.discardInput();
        port.discardOutput();
    } else {
        outcome.openMark = false;
        outcome.colour = PortColour::Red;
        outcome.panelText = portPanelText(number, false);
    }
    return outcome;
}

std::optional<PortOutcome> closePortForRefresh(SerialFacility& port)
{
    if (!port.isOpen())
        return std::nullopt;
    port.close();
    PortOutcome outcome;
    outcome.openMark = false;
    outcome.colour = PortColour::Fuchsia;
    outcome.panelText = portPanelText(port.portNumber(), false);
    return outcome;
}

LinkCheckOutcome linkCheck(MeterLink& link)
{
    link.requestBroadcast(Cmd::LinkCheck);
    // The result is not tested: a request that was not sent makes ReadCounter return Abandoned,
    // which ends in the silence branch below.
    link.CRCNew();
    link.ReadCounter();

    LinkCheckOutcome outcome;
    switch (link.lastOutcome()) {
    case ReceiveOutcome::CrcMismatch:
    case ReceiveOutcome::Truncated:
    case ReceiveOutcome::LateHeader:
        outcome.damaged = true;
        return outcome;
    default:
        break;
    }
    // Damaged outcomes have already returned, so only Replied gets past here; NoAnswer, Abandoned
    // and PortLost leave answered false and the address unchanged.
    if (link.noAnswer() || !link.hasFreshReply())
        return outcome;
    const auto address = addressFromPayload(link.replyPayload());
    // A payload too short to hold an address is treated like silence.
    if (!address)
        return outcome;
    link.setCurrentAddress(*address);
    outcome.answered = true;
    outcome.address = address;
    return outcome;
}

}  // namespace solvex
