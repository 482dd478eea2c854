// The main window on a simulated line in virtual time, for the tests of the
// changes made from the parameters page: the tool's files in a temporary
// folder, a line of simulated meters, the window with a workstation clock
// that runs with the line, and a script that answers the modal dialogs.
#pragma once

#include "link/ui/port_page.h"
#include "parameters/ui/abonent_dialog.h"
#include "parameters/ui/date_time_dialog.h"
#include "parameters/ui/parameters_page.h"
#include "session/ui/password_dialog.h"
#include "shell/tool_files.h"
#include "shell/ui/main_window.h"
#include "sim/sim_bus.h"
#include "sim/sim_line.h"
#include "sim/sim_state.h"
#include "widgets/operation_gate.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <deque>
#include <functional>
#include <memory>

namespace rig {

using namespace solvex;
using namespace solvex::sim;

inline const QDateTime kMeterClock(QDate(2024, 5, 17), QTime(12, 0, 0), Qt::UTC);  // a Friday
inline const QString kPasswordA = QStringLiteral("11111111");  // meter A of the "a" line
inline constexpr std::uint32_t kAddressA = 101;
inline constexpr std::uint32_t kFactoryA = 20210001;
inline constexpr std::uint32_t kSubscriberA = 12345678;

// Answers the modal windows one step at a time, from the event loop of
// whichever modal is running. Each step waits for its kind of modal and acts
// on it by queued calls, so a click that opens the next modal does not run
// inside the previous step. A modal no step expects is closed after 5 s
// (longer than a dialog stays to show a write's result before it closes by
// itself) and noted in `unexpected`.
class ModalScript : public QObject {
public:
    using Step = std::function<bool(QWidget* modal)>;  // true: handled

    ModalScript() : previous_(current_)
    {
        current_ = this;
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, &ModalScript::tick);
        timer_.start();
    }
    ~ModalScript() override
    {
        timer_.stop();
        current_ = previous_;
    }

    ModalScript& then(Step step)
    {
        steps_.push_back(std::move(step));
        return *this;
    }
    bool done() const { return steps_.empty(); }
    // Modals seen that no step expected; each was closed.
    QStringList unexpected;
    // Captions and texts of the message boxes seen.
    QStringList boxes;

private:
    void tick()
    {
        // Nothing is done from inside a link wait: an operator cannot act
        // there either, and a step that reads what an operation left behind
        // must not run before that operation has finished.
        if (current_ != this || OperationGate::refused())
            return;
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != unexpectedModal_)
            unexpectedSince_.invalidate();
        if (!modal || modal == handled_)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (lastBox_ != box)
                boxes.append(box->windowTitle() + QLatin1Char('|') + box->text());
            lastBox_ = box;
        }
        if (!steps_.empty()) {
            if (steps_.front()(modal)) {
                steps_.pop_front();
                handled_ = modal;
                QMetaObject::invokeMethod(this, [this] { handled_ = nullptr; }, Qt::QueuedConnection);
            }
            return;
        }
        if (!unexpectedSince_.isValid()) {
            unexpectedModal_ = modal;
            unexpectedSince_.start();
        } else if (unexpectedSince_.elapsed() > 5000) {
            unexpected.append(modal->metaObject()->className() + QStringLiteral(": ") + modal->windowTitle());
            QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
            unexpectedSince_.invalidate();
        }
    }

    static inline ModalScript* current_ = nullptr;
    ModalScript* previous_;
    QTimer timer_;
    std::deque<Step> steps_;
    QPointer<QWidget> handled_;
    QPointer<QMessageBox> lastBox_;
    QPointer<QWidget> unexpectedModal_;
    QElapsedTimer unexpectedSince_;
};

inline void queuedClick(QAbstractButton* button)
{
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}

// A step that acts on the modal when it is a `T`.
template <typename T>
ModalScript::Step on(std::function<void(T*)> act)
{
    return [act](QWidget* modal) {
        auto* dialog = qobject_cast<T*>(modal);
        if (!dialog)
            return false;
        act(dialog);
        return true;
    };
}

inline ModalScript::Step typePassword(const QString& password)
{
    return on<PasswordDialog>([password](PasswordDialog* d) {
        d->passwordField()->setText(password);
        queuedClick(d->openButton());
    });
}

inline ModalScript::Step chooseReadOnly()
{
    return on<PasswordDialog>([](PasswordDialog* d) { queuedClick(d->readOnlyButton()); });
}

// A step that waits (returns false) until `ready` holds for the modal `T`,
// then acts.
template <typename T>
ModalScript::Step when(std::function<bool(T*)> ready, std::function<void(T*)> act)
{
    return [ready, act](QWidget* modal) {
        auto* dialog = qobject_cast<T*>(modal);
        if (!dialog || !ready(dialog))
            return false;
        act(dialog);
        return true;
    };
}

struct WindowRig {
    // `adjust` changes the line before the meters start (clock, faults...).
    explicit WindowRig(std::function<void(LineState&)> adjust = {}, const QString& preset = QStringLiteral("a"))
    {
        QVERIFY(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("ports"));
        QFile port(dir.path() + QStringLiteral("/ports/COM1"));
        QVERIFY(port.open(QIODevice::WriteOnly));
        auto state = presetLine(preset, kMeterClock);
        QVERIFY(state);
        if (adjust)
            adjust(*state);
        bus = std::make_unique<SimBus>(*state);
        line = std::make_unique<SimLine>(*bus);
        files = std::make_unique<ToolFiles>(dir.path());
        files->start();
        window = std::make_unique<MainWindow>(*line, *files);
        // The workstation clock runs with the line's virtual time.
        window->workstationClock = [this] { return pcAtLineZero.addMSecs(qint64(line->nowMs())); };
        window->show();
    }

    MainWindow& w() { return *window; }
    ParametersPage* page() { return window->parametersPage(); }
    SimMeter& meter() { return bus->meters().front(); }
    QString panel(int i) { return window->statusPanel(i)->text(); }

    // Requests the meters heard from `from` on, as "CC/SS".
    QStringList commands(int from = 0) const
    {
        QStringList out;
        const auto& all = bus->requests();
        for (int i = from; i < int(all.size()); ++i)
            out.append(QStringLiteral("%1/%2")
                           .arg(quint8(all[i].frame.at(6)), 2, 16, QLatin1Char('0'))
                           .arg(quint8(all[i].frame.at(7)), 2, 16, QLatin1Char('0')));
        return out;
    }
    int heard() const { return int(bus->requests().size()); }
    // The last request frame of a command (without checksum handling).
    QByteArray lastFrame(const QString& command) const
    {
        const QStringList cmds = commands();
        const int i = int(cmds.lastIndexOf(command));
        return i < 0 ? QByteArray() : bus->requests()[i].frame;
    }

    // Link check, then "Открыть" with the meter's password.
    void openWithPassword(bool record = true)
    {
        linkCheck();
        window->passwordDialog()->saveToFileBox()->setChecked(record);
        ModalScript script;
        script.then(typePassword(kPasswordA));
        window->openButton()->click();
        QVERIFY2(script.done(), "the password dialog was not answered");
        QCOMPARE(window->session().mode(), SessionMode::OpenReadWrite);
    }

    void openReadOnly()
    {
        linkCheck();
        ModalScript script;
        script.then(chooseReadOnly());
        window->openButton()->click();
        QVERIFY2(script.done(), "the password dialog was not answered");
    }

    void linkCheck() { window->portPage()->linkCheckButton()->click(); }

    QDateTime pcAtLineZero = kMeterClock;
    QTemporaryDir dir;
    std::unique_ptr<SimBus> bus;
    std::unique_ptr<SimLine> line;
    std::unique_ptr<ToolFiles> files;
    std::unique_ptr<MainWindow> window;
};

// One row of a fault table run on the window.
struct FaultCase {
    // Changes the line before its meters start; may be empty.
    std::function<void(LineState&)> line;
    // The operator's actions and the checks, after the rig has started.
    std::function<void(WindowRig&)> act;
};

}  // namespace rig
