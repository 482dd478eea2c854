/*
 * Builds the port group (port list, refresh button, speed list, "Проверка обмена") and, on demand,
 * a gateway editor, then turns the operator's picks into port operations and shows their result.
 * Widget signals reach private slots that first ask OperationGate; these call the port operations
 * and pass each PortOutcome to showOutcome, which sets openMark_, paints the list and emits the
 * panel text. fillPortList rebuilds the list from the PortMap up to limit_, which later rebuilds
 * reuse. Gateway writes and removals go through the PortMap, and then gatewayChanged closes an
 * open port on that number and rebuilds the list.
 */
#include "link/ui/port_page.h"

#include "link/meter_link.h"
#include "platform/port_map.h"
#include "platform/serial_facility.h"
#include "widgets/busy_cursor.h"
#include "widgets/operation_gate.h"
#include "widgets/ui_text.h"
#include "widgets/error_box.h"
#include "widgets/progress_window.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <memory>

namespace solvex {

namespace {

// The refresh glyph: a circular arrow.
QIcon refreshGlyph()
{
    // The pixmap is 20×20, matching the icon size the refresh button sets, and starts transparent
    // so only the ring and head are drawn.
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0, 100, 0);
    p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF ring(4, 4, 12, 12);
    // Qt angles are in sixteenths of a degree: the arc starts at 60° and sweeps 270°
    // counterclockwise to 330°, leaving the gap at the upper right where the head sits.
    p.drawArc(ring, 60 * 16, 270 * 16);
    // Arrow head at the arc's open end (upper right), pointing clockwise.
    QPainterPath head;
    head.moveTo(11.5, 1.0);
    head.lineTo(17.5, 4.2);
    head.lineTo(11.8, 8.2);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(head);
    p.end();
    return QIcon(pm);
}

// The progress of a connection to a gateway: the progress window appears only
// when the facility reports, that is when connecting takes a while.
class ConnectProgress final : public OperationProgress {
public:
    // The parent is not owned; it only parents the progress window.
    explicit ConnectProgress(QWidget* parent) : parent_(parent) {}
    void step(const QString& text, int done, int total) override
    {
        // The window is made on the first step, so a connection that never reports shows no
        // window.
        if (!window_)
            window_ = std::make_unique<ProgressWindow>(parent_, PortPageText::ConnectTitle);
        window_->step(text, done, total);
    }
    // With no window yet, cancelling cannot have been asked for, so this is false.
    bool cancelRequested() const override { return window_ && window_->cancelRequested(); }

private:
    QWidget* parent_;
    // Destroyed with this object, which lives on the stack in PortPage::ComPortOpen, so the window
    // closes when that returns.
    std::unique_ptr<ProgressWindow> window_;
};

}  // namespace

QColor portColourValue(PortColour colour)
{
    switch (colour) {
    case PortColour::Lime: return QColor(0, 255, 0);
    case PortColour::Red: return QColor(255, 0, 0);
    case PortColour::Fuchsia: return QColor(255, 0, 255);
    // Window gives an invalid QColor, which showColour takes as "back to the default palette".
    case PortColour::Window: break;
    }
    return {};
}

PortPage::PortPage(SerialFacility& port, MeterLink& link, const PortMap& ports, QWidget* parent)
    : QWidget(parent), port_(port), link_(link), ports_(ports)
{
    setObjectName(QStringLiteral("Com"));

    group_ = new QGroupBox(PortPageText::Group, this);
    group_->setObjectName(QStringLiteral("portGroup"));
    // Widgets are placed at fixed pixel positions with no layout.
    group_->setGeometry(24, 20, 281, 121);

    portList_ = new QComboBox(group_);
    portList_->setObjectName(QStringLiteral("portList"));
    portList_->setAccessibleName(QStringLiteral("Сом-порт"));
    portList_->setGeometry(16, 30, 121, 24);
    portList_->setAutoFillBackground(true);

    refresh_ = new QToolButton(group_);
    refresh_->setObjectName(QStringLiteral("refreshPorts"));
    refresh_->setIcon(refreshGlyph());
    refresh_->setIconSize(QSize(20, 20));
    refresh_->setToolTip(uiText(PortPageText::RefreshHint));
    refresh_->setAccessibleName(uiText(PortPageText::RefreshHint).simplified());
    refresh_->setGeometry(142, 29, 26, 26);

    speedList_ = new QComboBox(group_);
    speedList_->setObjectName(QStringLiteral("speedList"));
    speedList_->setAccessibleName(QStringLiteral("Скорость"));
    // An editable combo with a read-only line edit can show "9600" while no entry is picked, so
    // speedPosition stays -1 and selectedSpeed still parses a speed from the text.
    speedList_->setEditable(true);
    speedList_->lineEdit()->setReadOnly(true);
    speedList_->addItems(kSpeedEntries);
    speedList_->setCurrentIndex(-1);
    speedList_->setEditText(kDefaultSpeedText);
    speedList_->setGeometry(16, 72, 121, 24);

    linkCheck_ = new QPushButton(PortPageText::LinkCheck, group_);
    linkCheck_->setObjectName(QStringLiteral("linkCheck"));
    linkCheck_->setToolTip(uiText(PortPageText::LinkCheckHint));
    linkCheck_->setGeometry(152, 70, 113, 28);

    // The gateway editor is built when first asked for: most technicians
    // never need it, and the window starts without its widgets.
    gwOpen_ = new QPushButton(PortPageText::GatewayOpen, this);
    gwOpen_->setObjectName(QStringLiteral("gatewayOpen"));
    gwOpen_->setGeometry(24, 150, 281, 28);
    // The button does nothing while OperationGate refuses.
    connect(gwOpen_, &QPushButton::clicked, this, [this] {
        if (!OperationGate::refused())
            openGatewayEditor();
    });

    fileNote_ = new QLabel(this);
    fileNote_->setObjectName(QStringLiteral("portFileNote"));
    fileNote_->setGeometry(24, 186, 281, 150);
    fileNote_->setWordWrap(true);
    fileNote_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette notePalette = fileNote_->palette();
    // This dark red palette is reused for lineNote_.
    notePalette.setColor(QPalette::WindowText, QColor(190, 0, 0));
    fileNote_->setPalette(notePalette);
    lineNote_ = new QLabel(this);
    lineNote_->setObjectName(QStringLiteral("lineNote"));
    lineNote_->setGeometry(24, 345, 700, 50);
    lineNote_->setWordWrap(true);
    lineNote_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lineNote_->setPalette(notePalette);
    lineNote_->setAccessibleName(QStringLiteral("Итог проверки обмена"));
    // Shown only after a link check whose reply came damaged.
    lineNote_->hide();
    // Filled before the signals are connected, so the first fill triggers no slot; fillPortList
    // calls describeCurrentPort itself.
    fillPortList(kPortLimitAtStart, std::nullopt);

    connect(portList_, &QComboBox::currentIndexChanged, this, &PortPage::describeCurrentPort);
    // activated fires only on the operator's choice, never on setCurrentIndex, so rebuilding or
    // applying settings does not open a port.
    connect(portList_, &QComboBox::activated, this, &PortPage::portSelected);
    connect(speedList_, &QComboBox::currentTextChanged, this, &PortPage::speedTextChanged);
    connect(refresh_, &QToolButton::clicked, this, &PortPage::refreshPorts);
    connect(linkCheck_, &QPushButton::clicked, this, &PortPage::runLinkCheck);
}

void PortPage::fillPortList(int limit, std::optional<int> select)
{
    // Kept so that portSelected and gatewayChanged rebuild with the same limit, kPortLimitAtStart
    // at start or kPortLimitAfterRefresh after a refresh.
    limit_ = limit;
    // Blocks currentIndexChanged while the list is rebuilt; because of that, describeCurrentPort
    // is called explicitly below.
    QSignalBlocker block(portList_);
    portList_->clear();
    portList_->addItems(portEntries(ports_.existingPorts(limit)));
    // The first entry, or -1 on an empty list; `select` overrides this only when its entry is
    // found.
    int index = portList_->count() > 0 ? 0 : -1;
    if (select) {
        const int found = portList_->findText(portEntryText(*select));
        if (found >= 0)
            index = found;
    }
    // A gateway entry tells where it leads, to the eye and to a screen reader.
    for (int i = 0; i < portList_->count(); ++i) {
        const auto n = portNumberOfEntry(portList_->itemText(i));
        const auto gateway = n ? ports_.gateway(*n) : std::nullopt;
        // Ordinary ports get an empty QVariant, clearing what an entry with the same index held
        // before.
        portList_->setItemData(i, gateway ? gateway->description() : QVariant(), Qt::ToolTipRole);
        portList_->setItemData(i, gateway ? gateway->description() : QVariant(), Qt::AccessibleDescriptionRole);
    }
    portList_->setCurrentIndex(index);
    describeCurrentPort();

    // Files in `ports` that lead nowhere are named with their reason.
    QStringList lines;
    // Malformed files are taken with the same limit as the list.
    for (const MalformedPortFile& bad : ports_.malformedFiles(limit))
        lines.append(QStringLiteral("COM %1 не в списке: файл %2 неверен: %3.").arg(bad.number).arg(bad.path, bad.reason));
    fileNote_->setText(lines.join(QLatin1Char('\n')));
    fileNote_->setAccessibleName(fileNote_->text());
    fileNote_->setVisible(!lines.isEmpty());
}

void PortPage::describeCurrentPort()
{
    // Empty for an ordinary port, so the list's tooltip and description are cleared.
    const QString text = portList_->currentData(Qt::ToolTipRole).toString();
    portList_->setToolTip(text);
    portList_->setAccessibleDescription(text);
    // showGatewayOf returns at once when the editor is not built or the port has no gateway.
    if (const auto n = portNumberOfEntry(portList_->currentText()))
        showGatewayOf(*n);
}

void PortPage::openGatewayEditor()
{
    if (!gwGroup_) {
        // The fields are filled from the selected port only when the group is first built; after
        // that, describeCurrentPort keeps them following the list.
        buildGatewayGroup();
        if (const auto n = portNumberOfEntry(portList_->currentText()))
            showGatewayOf(*n);
    }
    gwGroup_->show();
    gwOpen_->hide();
    gwNumber_->setFocus();
}

void PortPage::buildGatewayGroup()
{
    gwGroup_ = new QGroupBox(PortPageText::GatewayGroup, this);
    gwGroup_->setObjectName(QStringLiteral("gatewayGroup"));
    gwGroup_->setGeometry(320, 20, 420, 270);

    // Each row moves y down by 30; after the five rows y is 178, so the buttons sit at 182 and the
    // note at 216, inside the group's 270 height.
    int y = 28;
    const auto row = [&](const QString& caption, QWidget* field) {
        auto* label = new QLabel(caption, gwGroup_);
        label->setGeometry(12, y + 3, 112, 20);
        label->setBuddy(field);
        field->setAccessibleName(caption);
        field->setGeometry(130, y, 270, 24);
        y += 30;
    };
    gwNumber_ = new QSpinBox(gwGroup_);
    gwNumber_->setObjectName(QStringLiteral("gatewayNumber"));
    // Gateway numbers range over the ports listed at start.
    gwNumber_->setRange(1, kPortLimitAtStart);
    gwNumber_->setPrefix(QStringLiteral("COM "));
    row(PortPageText::GatewayNumber, gwNumber_);

    gwHost_ = new QLineEdit(gwGroup_);
    gwHost_->setObjectName(QStringLiteral("gatewayHost"));
    gwHost_->setPlaceholderText(QStringLiteral("10.0.0.5"));
    row(PortPageText::GatewayHost, gwHost_);

    gwTcpPort_ = new QSpinBox(gwGroup_);
    gwTcpPort_->setObjectName(QStringLiteral("gatewayTcpPort"));
    gwTcpPort_->setRange(1, 65535);
    gwTcpPort_->setValue(4001);
    row(PortPageText::GatewayTcpPort, gwTcpPort_);

    gwMode_ = new QComboBox(gwGroup_);
    gwMode_->setObjectName(QStringLiteral("gatewayMode"));
    // Index 0 is raw and 1 is RFC 2217; showGatewayOf and writeGatewayEntry both map the mode by
    // this order.
    gwMode_->addItems({PortPageText::ModeRaw, PortPageText::ModeRfc2217});
    row(PortPageText::GatewayMode, gwMode_);

    gwAllowance_ = new QSpinBox(gwGroup_);
    gwAllowance_->setObjectName(QStringLiteral("gatewayAllowance"));
    gwAllowance_->setRange(0, kGatewayAllowanceMax);
    gwAllowance_->setSingleStep(50);
    gwAllowance_->setValue(kGatewayAllowanceDefault);
    row(PortPageText::GatewayAllowance, gwAllowance_);

    gwWrite_ = new QPushButton(PortPageText::GatewayWrite, gwGroup_);
    gwWrite_->setObjectName(QStringLiteral("gatewayWrite"));
    gwWrite_->setGeometry(130, y + 4, 130, 28);
    gwRemove_ = new QPushButton(PortPageText::GatewayRemove, gwGroup_);
    gwRemove_->setObjectName(QStringLiteral("gatewayRemove"));
    gwRemove_->setGeometry(270, y + 4, 130, 28);

    gwNote_ = new QLabel(gwGroup_);
    gwNote_->setObjectName(QStringLiteral("gatewayNote"));
    gwNote_->setGeometry(12, y + 38, 396, 44);
    gwNote_->setWordWrap(true);
    gwNote_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    connect(gwWrite_, &QPushButton::clicked, this, [this] {
        if (!OperationGate::refused())
            writeGatewayEntry();
    });
    connect(gwRemove_, &QPushButton::clicked, this, [this] {
        if (!OperationGate::refused())
            removeGatewayEntry();
    });
}

void PortPage::showGatewayOf(int number)
{
    if (!gwGroup_)
        return;
    const auto gateway = ports_.gateway(number);
    // With no gateway for the number, the fields keep whatever they showed.
    if (!gateway)
        return;
    gwNumber_->setValue(number);
    gwHost_->setText(gateway->host);
    gwTcpPort_->setValue(gateway->tcpPort);
    gwMode_->setCurrentIndex(gateway->mode == GatewayMode::Rfc2217 ? 1 : 0);
    gwAllowance_->setValue(gateway->allowanceMs);
}

bool PortPage::writeGatewayEntry()
{
    if (!gwGroup_)
        return false;
    GatewayEntry entry;
    entry.number = gwNumber_->value();
    // The host is trimmed before writing; the other fields go as shown.
    entry.host = gwHost_->text().trimmed();
    entry.tcpPort = gwTcpPort_->value();
    entry.mode = gwMode_->currentIndex() == 1 ? GatewayMode::Rfc2217 : GatewayMode::Raw;
    entry.allowanceMs = gwAllowance_->value();
    QString error;
    // On failure the PortMap fills `error`; the box shows it, and the list and note stay as they
    // were.
    if (!ports_.writeGateway(entry, &error)) {
        showErrorBox(window(), error, QStringLiteral("gatewayErrorBox"));
        return false;
    }
    gatewayChanged(entry.number, QStringLiteral("COM %1 записан: %2").arg(entry.number).arg(entry.text()));
    return true;
}

bool PortPage::removeGatewayEntry()
{
    if (!gwGroup_)
        return false;
    // The number comes from the spin box, not from the list's selection.
    const int number = gwNumber_->value();
    QString error;
    if (!ports_.removeGateway(number, &error)) {
        showErrorBox(window(), error, QStringLiteral("gatewayErrorBox"));
        return false;
    }
    gatewayChanged(number, QStringLiteral("Шлюз COM %1 удален").arg(number));
    return true;
}

void PortPage::gatewayChanged(int number, const QString& note)
{
    // The open connection follows the old file: close it, so the next open
    // takes the new one.
    if (port_.isOpen() && port_.portNumber() == number) {
        port_.close();
        PortOutcome closed;
        closed.colour = PortColour::Fuchsia;
        closed.panelText = portPanelText(number, false);
        showOutcome(closed);
        emit portOpenFailed();
    }
    // The changed number is selected when it is still listed; a removed gateway may drop from the
    // list, leaving the first entry selected.
    fillPortList(limit_, number);
    // The note exists only once the editor is built.
    if (!gwNote_)
        return;
    gwNote_->setText(note);
    gwNote_->setAccessibleName(note);
}

void PortPage::applySettings(std::optional<int> numbPort, std::optional<int> speedPosition)
{
    if (numbPort) {
        const int found = portList_->findText(portEntryText(*numbPort));
        if (found >= 0) {
            // Blocked so that describeCurrentPort does not run for the start-up selection.
            QSignalBlocker block(portList_);
            portList_->setCurrentIndex(found);
        }
    }
    // Positions outside the list are ignored: for -1 the combo keeps showing "9600" with nothing
    // picked.
    if (speedPosition && *speedPosition >= 0 && *speedPosition < speedList_->count())
        speedList_->setCurrentIndex(*speedPosition);
    // The baud rate is set even when no speed was picked, from the shown text.
    port_.setBaudRate(selectedSpeed());
}

int PortPage::selectedPortNumber() const
{
    // When the text is no port entry, for example on an empty list, the facility's number is used.
    if (const auto n = portNumberOfEntry(portList_->currentText()))
        return *n;
    return port_.portNumber();
}

int PortPage::speedPosition() const { return speedList_->currentIndex(); }

int PortPage::selectedSpeed() const { return speedOfText(speedList_->currentText()); }

void PortPage::portSelected(int index)
{
    if (OperationGate::refused())
        return;
    // Taken before opening, because the rebuild below clears the list.
    const QString chosen = portList_->itemText(index);
    ComPortOpen();
    linkCheck_->setFocus();
    // Paints the new colour at once, before the list is rebuilt.
    repaint();
    // The list is built again, the chosen port still selected.
    fillPortList(limit_, portNumberOfEntry(chosen));
}

void PortPage::speedTextChanged(const QString& text)
{
    if (OperationGate::refused())
        return;
    // speedOfText's result is used as the test, so a 0 result leaves the baud rate unchanged.
    if (const int baud = speedOfText(text))
        port_.setBaudRate(baud);
}

void PortPage::ComPortOpen()
{
    ConnectProgress progress(window());
    const PortOutcome outcome = solvex::ComPortOpen(port_, selectedPortNumber(), selectedSpeed(), &progress);
    showOutcome(outcome);
    // A failed open and an error message are handled separately: the error box appears only when
    // the outcome carries text.
    if (!outcome.openMark)
        emit portOpenFailed();
    if (!outcome.error.isEmpty()) {
        showErrorBox(window(), outcome.error, QStringLiteral("portErrorBox"));
    }
}

void PortPage::refreshPorts()
{
    if (OperationGate::refused())
        return;
    BusyCursorScope busy;
    // closePortForRefresh may return no outcome, and then the colour and panel stay as they are.
    if (const auto outcome = closePortForRefresh(port_))
        showOutcome(*outcome);
    // From now on, rebuilds use the refresh limit, since fillPortList stores it in limit_.
    fillPortList(kPortLimitAfterRefresh, std::nullopt);
    busy.restore();
    portList_->repaint();
}

void PortPage::runLinkCheck()
{
    if (OperationGate::refused())
        return;
    if (!openMark_) {
        ComPortOpen();
        // Checked again after the open attempt, since ComPortOpen updates openMark_ through
        // showOutcome.
        if (!openMark_) {
            // Nothing goes out on a port that is not open: the message box
            // and panel 0 have named the port and why; panel 2 does not
            // blame a meter that was never asked.
            link_.showStatus(QString());
            return;
        }
    }
    // Disabled so the button cannot be pressed again while the check runs.
    linkCheck_->setEnabled(false);
    BusyCursorScope busy;
    lineNote_->hide();
    const LinkCheckOutcome outcome = linkCheck(link_);
    // When the reply is neither answered nor damaged, no signal is sent and the note stays hidden.
    if (outcome.answered) {
        emit linkCheckSucceeded();
    } else if (outcome.damaged) {
        // Several meters answered at once, or the one reply was damaged:
        // the line is there, but the address is nobody's.
        link_.forgetAddress();
        lineNote_->setText(PortPageText::SharedLine);
        lineNote_->setAccessibleDescription(PortPageText::SharedLine);
        lineNote_->show();
        emit linkCheckDamaged();
    }
    busy.restore();
    linkCheck_->setEnabled(true);
}

void PortPage::showPortGroup() { group_->setVisible(true); }

void PortPage::portLost()
{
    PortOutcome outcome;
    outcome.colour = PortColour::Red;
    outcome.panelText = portPanelText(port_.portNumber(), false);
    showOutcome(outcome);
    emit portOpenFailed();
}

void PortPage::showOutcome(const PortOutcome& outcome)
{
    // runLinkCheck decides whether to open first from this mark.
    openMark_ = outcome.openMark;
    showColour(outcome.colour);
    emit portStateText(outcome.panelText);
}

void PortPage::showColour(PortColour colour)
{
    colour_ = colour;
    QPalette pal = portList_->palette();
    const QColor value = portColourValue(colour);
    // A valid colour is set on Button, Base and Window, the roles that colour the combo box.
    if (value.isValid()) {
        pal.setColor(QPalette::Button, value);
        pal.setColor(QPalette::Base, value);
        pal.setColor(QPalette::Window, value);
    } else {
        // An invalid colour resets the whole palette to the default rather than a single role.
        pal = QPalette();
    }
    portList_->setPalette(pal);
    portList_->update();
}

}  // namespace solvex
