// The window stays alive while the link waits on a real port: timers keep
// firing and the window repaints, operator input that arrives meanwhile is
// dropped (never delivered late), nothing re-enters the link, and only the
// progress window's "Отмена" takes input.
#include "link/meter_link.h"
#include "platform/event_pump.h"
#include "platform/port_map.h"
#include "platform/qt_serial_facility.h"
#include "widgets/not_read_check_box.h"
#include "widgets/operation_gate.h"
#include "widgets/progress_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace solvex;

namespace {

// A pseudo-terminal whose far end never answers: a line with no meter.
class SilentLine {
public:
    explicit SilentLine(const QString& linkPath)
    {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0)
            return;
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        ::close(slave);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        ok_ = QFile::link(QString::fromLocal8Bit(name), linkPath);
    }
    ~SilentLine()
    {
        if (master_ >= 0)
            ::close(master_);
    }
    bool ok() const { return ok_; }
    // Everything the tool has written so far.
    QByteArray drain()
    {
        QByteArray all;
        char buf[512];
        for (;;) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0)
                break;
            all.append(buf, static_cast<int>(n));
        }
        return all;
    }

private:
    int master_ = -1;
    bool ok_ = false;
};

const QByteArray kLinkCheck = QByteArray::fromHex("00000000 00A00101 AFB2");

}  // namespace

class TestLiveWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(QDir(folder_.path()).mkpath(QStringLiteral("ports")));
        line_ = std::make_unique<SilentLine>(folder_.filePath(QStringLiteral("ports/COM1")));
        QVERIFY(line_->ok());
        port_ = std::make_unique<QtSerialFacility>(PortMap(folder_.path()));
        port_->setPortNumber(1);
        port_->setBaudRate(9600);
        QString error;
        QVERIFY2(port_->open(&error), qPrintable(error));
        OperationGate::install();
    }

    void cleanupTestCase()
    {
        port_.reset();
        line_.reset();
    }

    // A link check with no meter takes its full 2.6 s; meanwhile the
    // window's timers keep firing and the window keeps painting.
    void timersAndPaintingGoOnDuringASilentLinkCheck()
    {
        QWidget window;
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        int ticks = 0;
        QTimer clock;
        clock.setInterval(50);
        connect(&clock, &QTimer::timeout, this, [&] {
            ++ticks;
            window.update();
        });
        clock.start();

        MeterLink link(*port_);
        QElapsedTimer wall;
        wall.start();
        line_->drain();
        link.requestBroadcast(Cmd::LinkCheck);
        QVERIFY(link.CRCNew());
        QCOMPARE(link.ReadCounter(), ReceiveOutcome::NoAnswer);
        const qint64 ms = wall.elapsed();
        clock.stop();

        QVERIFY2(ms >= 2580 && ms < 2900, qPrintable(QString::number(ms)));
        // 2.6 s at 50 ms: about 52 ticks; a blocked loop would give none.
        QVERIFY2(ticks >= 40, qPrintable(QString::number(ticks)));
        // Three attempts, the same ten bytes each.
        QCOMPARE(line_->drain(), kLinkCheck + kLinkCheck + kLinkCheck);
        QCOMPARE(EventPump::depth(), 0);
    }

    // Clicks and keys that arrive during a wait are dropped, not queued for
    // later; an operation started from inside the wait (a timer, an
    // assistive technology's press) sends nothing; the progress window's
    // "Отмена" still takes the click.
    void inputIsHeldOffAndNothingReentersTheLink()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* button = new QPushButton(QStringLiteral("Параметры"), &window);
        auto* field = new QLineEdit(&window);
        auto* box = new NotReadCheckBox(QStringLiteral("Сезон Зима"), &window);
        box->showState(false);
        layout->addWidget(button);
        layout->addWidget(field);
        layout->addWidget(box);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int clicks = 0;
        connect(button, &QPushButton::clicked, this, [&] { ++clicks; });
        QList<bool> toggles;
        connect(box, &NotReadCheckBox::operatorToggled, this, [&](bool on) { toggles.append(on); });

        MeterLink link(*port_);
        ProgressWindow progress(&window, QStringLiteral("Чтение"));
        bool reentrySent = true;
        bool refusedInside = false;
        ReceiveOutcome reentryOutcome = ReceiveOutcome::Replied;

        QTimer::singleShot(200, this, [&] {
            QTest::mouseClick(button, Qt::LeftButton);
            QTest::keyClicks(field, QStringLiteral("123"));
        });
        QTimer::singleShot(400, this, [&] {
            // What a second operation would do from inside the wait.
            refusedInside = OperationGate::refused();
            // An assistive technology toggles without an input event.
            box->toggle();
            link.requestBroadcast(Cmd::ReadFactoryNumber);
            reentrySent = link.CRCNew();
            reentryOutcome = link.ReadCounter();
        });
        QTimer::singleShot(600, this, [&] { QTest::mouseClick(progress.cancelButton(), Qt::LeftButton); });

        line_->drain();
        link.requestBroadcast(Cmd::LinkCheck);
        QVERIFY(link.CRCNew());
        link.ReadCounter();

        QCoreApplication::processEvents();
        QTest::qWait(50);
        QCOMPARE(clicks, 0);
        QVERIFY(field->text().isEmpty());
        // The toggle made during the wait was undone, and nothing acted on it.
        QCOMPARE(box->checkState(), Qt::Unchecked);
        QVERIFY(toggles.isEmpty());
        QVERIFY(refusedInside);
        QVERIFY(!reentrySent);
        QCOMPARE(reentryOutcome, ReceiveOutcome::Abandoned);
        QCOMPARE(link.lastOutcome(), ReceiveOutcome::NoAnswer);
        QVERIFY(!OperationGate::refused());
        QVERIFY(progress.cancelRequested());
        // Only the link check's own attempts reached the line.
        QCOMPARE(line_->drain(), kLinkCheck + kLinkCheck + kLinkCheck);

        // Once the operation has ended the window takes input again.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks, 1);
        box->toggle();
        QCOMPARE(toggles, QList<bool>{true});
    }

private:
    QTemporaryDir folder_;
    std::unique_ptr<SilentLine> line_;
    std::unique_ptr<QtSerialFacility> port_;
};

QTEST_MAIN(TestLiveWindow)
#include "tst_live_window.moc"
