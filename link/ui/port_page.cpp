#include "link/ui/port_page.h"

#include "link/meter_link.h"
#include "platform/port_map.h"
#include "platform/serial_facility.h"
#include "widgets/busy_cursor.h"
#include "widgets/operation_gate.h"
#include "widgets/ui_text.h"
#include "widgets/error_box.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

namespace solvex {

namespace {

// The refresh glyph: a circular arrow.
QIcon refreshGlyph()
{
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0, 100, 0);
    p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF ring(4, 4, 12, 12);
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

}  // namespace

QColor portColourValue(PortColour colour)
{
    switch (colour) {
    case PortColour::Lime: return QColor(0, 255, 0);
    case PortColour::Red: return QColor(255, 0, 0);
    case PortColour::Fuchsia: return QColor(255, 0, 255);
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

    fillPortList(kPortLimitAtStart, std::nullopt);

    connect(portList_, &QComboBox::activated, this, &PortPage::portSelected);
    connect(speedList_, &QComboBox::currentTextChanged, this, &PortPage::speedTextChanged);
    connect(refresh_, &QToolButton::clicked, this, &PortPage::refreshPorts);
    connect(linkCheck_, &QPushButton::clicked, this, &PortPage::runLinkCheck);
}

void PortPage::fillPortList(int limit, std::optional<int> select)
{
    limit_ = limit;
    QSignalBlocker block(portList_);
    portList_->clear();
    portList_->addItems(portEntries(ports_.existingPorts(limit)));
    int index = portList_->count() > 0 ? 0 : -1;
    if (select) {
        const int found = portList_->findText(portEntryText(*select));
        if (found >= 0)
            index = found;
    }
    portList_->setCurrentIndex(index);
}

void PortPage::applySettings(std::optional<int> numbPort, std::optional<int> speedPosition)
{
    if (numbPort) {
        const int found = portList_->findText(portEntryText(*numbPort));
        if (found >= 0) {
            QSignalBlocker block(portList_);
            portList_->setCurrentIndex(found);
        }
    }
    if (speedPosition && *speedPosition >= 0 && *speedPosition < speedList_->count())
        speedList_->setCurrentIndex(*speedPosition);
    port_.setBaudRate(selectedSpeed());
}

int PortPage::selectedPortNumber() const
{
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
    const QString chosen = portList_->itemText(index);
    ComPortOpen();
    linkCheck_->setFocus();
    repaint();
    // The list is built again, the chosen port still selected.
    fillPortList(limit_, portNumberOfEntry(chosen));
}

void PortPage::speedTextChanged(const QString& text)
{
    if (OperationGate::refused())
        return;
    if (const int baud = speedOfText(text))
        port_.setBaudRate(baud);
}

void PortPage::ComPortOpen()
{
    const PortOutcome outcome = solvex::ComPortOpen(port_, selectedPortNumber(), selectedSpeed());
    showOutcome(outcome);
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
    if (const auto outcome = closePortForRefresh(port_))
        showOutcome(*outcome);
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
        if (!openMark_) {
            // Nothing goes out on a port that is not open: the message box
            // and panel 0 have named the port and why; panel 2 does not
            // blame a meter that was never asked.
            link_.showStatus(QString());
            return;
        }
    }
    linkCheck_->setEnabled(false);
    BusyCursorScope busy;
    const LinkCheckOutcome outcome = linkCheck(link_);
    if (outcome.answered)
        emit linkCheckSucceeded();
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
    openMark_ = outcome.openMark;
    showColour(outcome.colour);
    emit portStateText(outcome.panelText);
}

void PortPage::showColour(PortColour colour)
{
    colour_ = colour;
    QPalette pal = portList_->palette();
    const QColor value = portColourValue(colour);
    if (value.isValid()) {
        pal.setColor(QPalette::Button, value);
        pal.setColor(QPalette::Base, value);
        pal.setColor(QPalette::Window, value);
    } else {
        pal = QPalette();
    }
    portList_->setPalette(pal);
    portList_->update();
}

}  // namespace solvex
