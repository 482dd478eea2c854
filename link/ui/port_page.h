// Page 0 ("Com"): the group box "Параметры Сом-порта" with the port list,
// its refresh button, the speed list and "Проверка обмена".
//
// The page turns the operator's picks into calls of the port operations
// (link/port_ops.h) and shows what they return: the list's colour, and
// through signals panel 0 and the buttons the window enables.
#pragma once

#include "link/port_ops.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace solvex {

class MeterLink;
class PortMap;
class SerialFacility;

namespace PortPageText {
inline const QString Group = QStringLiteral("Параметры Сом-порта");
inline const QString LinkCheck = QStringLiteral("Проверка обмена");
inline const QString LinkCheckHint = QStringLiteral("Проверка обмена\n\r  со счетчиком");
inline const QString SharedLine = QStringLiteral(
    "Ответ на проверку обмена искажен: на линии, видимо, несколько счетчиков (или ответ поврежден). "
    "Откройте счетчик по заводскому номеру: «Группа счетчиков» → «Открыть счетчик».");
inline const QString RefreshHint = QStringLiteral(" Обновить\n\r  список\n\rсом-портов");
// The gateway entry: a COM number that reaches a line through the network.
inline const QString GatewayOpen = QStringLiteral("Сетевой шлюз...");
inline const QString GatewayGroup = QStringLiteral("Сетевой шлюз (RS-485 через TCP)");
inline const QString GatewayNumber = QStringLiteral("Номер COM");
inline const QString GatewayHost = QStringLiteral("Адрес шлюза");
inline const QString GatewayTcpPort = QStringLiteral("TCP-порт");
inline const QString GatewayMode = QStringLiteral("Режим");
inline const QString GatewayAllowance = QStringLiteral("Допуск, мс");
inline const QString GatewayWrite = QStringLiteral("Записать шлюз");
inline const QString GatewayRemove = QStringLiteral("Удалить шлюз");
inline const QString ModeRaw = QStringLiteral("TCP (прозрачный)");
inline const QString ModeRfc2217 = QStringLiteral("Telnet RFC 2217");
inline const QString ConnectTitle = QStringLiteral("Соединение со шлюзом");
}  // namespace PortPageText

class PortPage : public QWidget {
    Q_OBJECT
public:
    // Lists the ports 1..50 that exist per `ports`.
    PortPage(SerialFacility& port, MeterLink& link, const PortMap& ports, QWidget* parent = nullptr);

    // Start-up: selects port `numbPort` when listed (else the list keeps its
    // first entry) and the speed at `speedPosition` (-1 or none: "9600"
    // shown, no entry picked). Nothing is opened.
    void applySettings(std::optional<int> numbPort, std::optional<int> speedPosition);
    // The port number the list selects (the facility's when the list is empty).
    int selectedPortNumber() const;
    // Position of the picked speed, -1 when none was picked.
    int speedPosition() const;
    int selectedSpeed() const;

    bool portOpenMark() const { return openMark_; }
    PortColour colour() const { return colour_; }

    // ---- operations of the page's controls ----
    // Applies the selected port and speed and opens the port.
    void ComPortOpen();
    // The refresh button.
    void refreshPorts();
    // "Проверка обмена".
    void runLinkCheck();
    // "Настройки Сом-порта": makes the group box visible.
    void showPortGroup();
    // The port's device vanished and the facility closed the port: the mark
    // is cleared, the list turns red and panel 0 shows the closed text, so
    // choosing the port or "Проверка обмена" opens it again.
    void portLost();

    QGroupBox* portGroup() const { return group_; }
    QComboBox* portList() const { return portList_; }
    QComboBox* speedList() const { return speedList_; }
    QToolButton* refreshButton() const { return refresh_; }
    QPushButton* linkCheckButton() const { return linkCheck_; }

    // ---- the gateway entry ----
    // "Сетевой шлюз...": builds the gateway fields (on first use) and shows
    // them, filled from the selected port when it is a gateway. The field
    // accessors below are null until then.
    void openGatewayEditor();
    QPushButton* gatewayOpenButton() const { return gwOpen_; }
    // Writes ports/COMn from the gateway fields; false (and a message box)
    // when it cannot be written.
    bool writeGatewayEntry();
    // Removes the gateway file of the number in the gateway fields.
    bool removeGatewayEntry();
    // Fills the gateway fields from COMn's gateway file (when it is one).
    void showGatewayOf(int number);
    QSpinBox* gatewayNumber() const { return gwNumber_; }
    QLineEdit* gatewayHost() const { return gwHost_; }
    QSpinBox* gatewayTcpPort() const { return gwTcpPort_; }
    QComboBox* gatewayMode() const { return gwMode_; }
    QSpinBox* gatewayAllowance() const { return gwAllowance_; }
    QPushButton* gatewayWriteButton() const { return gwWrite_; }
    QPushButton* gatewayRemoveButton() const { return gwRemove_; }
    // The files in `ports` that name no valid gateway, one per line with the
    // reason; empty when there are none.
    QLabel* portFileNote() const { return fileNote_; }
    // What the last link check found when it was not one meter's answer.
    QLabel* lineNote() const { return lineNote_; }

signals:
    // Panel 0 of the status bar.
    void portStateText(const QString& text);
    // The port failed to open: "Открыть" becomes disabled.
    void portOpenFailed();
    // The link check learnt the meter's address: "Открыть" and the mode
    // switch become enabled.
    void linkCheckSucceeded();
    // The link check's reply came damaged: the line answers, but no meter's
    // address was learnt. The mode switch becomes enabled, "Открыть" not.
    void linkCheckDamaged();

private:
    void fillPortList(int limit, std::optional<int> select);
    void buildGatewayGroup();
    void describeCurrentPort();
    // After the gateway file of COMn changed: a port open on it is closed,
    // and the list is built again with COMn selected when listed.
    void gatewayChanged(int number, const QString& note);
    void showOutcome(const PortOutcome& outcome);
    void showColour(PortColour colour);
    void portSelected(int index);
    void speedTextChanged(const QString& text);

    SerialFacility& port_;
    MeterLink& link_;
    const PortMap& ports_;
    QGroupBox* group_ = nullptr;
    QComboBox* portList_ = nullptr;
    QToolButton* refresh_ = nullptr;
    QComboBox* speedList_ = nullptr;
    QPushButton* linkCheck_ = nullptr;
    QPushButton* gwOpen_ = nullptr;
    QGroupBox* gwGroup_ = nullptr;
    QSpinBox* gwNumber_ = nullptr;
    QLineEdit* gwHost_ = nullptr;
    QSpinBox* gwTcpPort_ = nullptr;
    QComboBox* gwMode_ = nullptr;
    QSpinBox* gwAllowance_ = nullptr;
    QPushButton* gwWrite_ = nullptr;
    QPushButton* gwRemove_ = nullptr;
    QLabel* gwNote_ = nullptr;
    QLabel* fileNote_ = nullptr;
    QLabel* lineNote_ = nullptr;
    bool openMark_ = false;
    PortColour colour_ = PortColour::Window;
    int limit_ = kPortLimitAtStart;
};

// The colour a port-list state shows.
QColor portColourValue(PortColour colour);

}  // namespace solvex
