// MeterLink on the simulated line, in virtual time: timing, repeats, status
// texts, the idle re-open and what bad input from the line does.
#include "link/meter_link.h"
#include "session/password_exchange.h"
#include "sim/sim_bus.h"
#include "sim/sim_line.h"
#include "sim/sim_state.h"
#include "tests/probe_line.h"

#include <QElapsedTimer>

#include <cmath>
#include <QRandomGenerator>
#include <QTimeZone>
#include <QTest>

Q_DECLARE_METATYPE(solvex::ReceiveOutcome)

using namespace solvex;
using namespace solvex::sim;

namespace {

const QDateTime kClock(QDate(2026, 12, 12), QTime(14, 30, 45), Qt::UTC);

// One meter (or a preset line) on a virtual line, with the link on top and
// everything the link reports collected.
struct Rig {
    SimBus bus;
    SimLine line;
    MeterLink link;
    QStringList statuses;
    QList<int> repeats;
    QList<std::uint32_t> factoryShown;
    int meterChanged = 0;

    explicit Rig(const QString& preset = QStringLiteral("a"))
        : bus(*presetLine(preset, kClock)), line(bus), link(line)
    {
        line.setBaudRate(9600);
        line.open();
        link.statusSink = [this](const QString& s) { statuses << s; };
        link.repeatTraceSink = [this](int r) { repeats << r; };
        link.factoryNumberSink = [this](std::uint32_t n) { factoryShown << n; };
        link.meterChangedHandler = [this] { ++meterChanged; };
    }

    SimMeter& meter(int i = 0) { return bus.meters().at(i); }

    // Link check, then the address of the meter is the current address.
    void learnAddress()
    {
        link.requestBroadcast(Cmd::LinkCheck);
        link.CRCNew();
        QCOMPARE(link.ReadCounter(), ReceiveOutcome::Replied);
        link.setCurrentAddress(*addressFromPayload(link.replyPayload()));
    }

    // Sends a request to the current address and receives; returns the
    // virtual milliseconds the whole exchange took.
    std::int64_t exchange(CommandCode command, const QByteArray& payload = {})
    {
        const std::int64_t t0 = line.nowMs();
        link.request(command, payload);
        link.CRCNew();
        link.ReadCounter();
        return line.nowMs() - t0;
    }

    int requestsOf(CommandCode command) const
    {
        int n = 0;
        for (const auto& r : bus.requests())
            if (r.frame.size() >= 8 && std::uint8_t(r.frame[6]) == command.command &&
                std::uint8_t(r.frame[7]) == command.sub)
                ++n;
        return n;
    }
};

Fault fault(Fault::Kind kind, std::optional<CommandCode> command, int count = -1)
{
    Fault f;
    f.kind = kind;
    f.command = command;
    f.count = count;
    return f;
}

// The time a whole answered exchange must take: request bytes with 1 ms
// after each, the 80 ms pause, 5 ms after each header byte, `pace` ms after
// each payload and checksum byte. Bytes arrive during the pauses, so the
// line adds at most a few character times.
int answeredMs(int requestBytes, int payloadBytes, int pace = 5)
{
    return requestBytes + 80 + 8 * 5 + (payloadBytes + 2) * pace;
}

// A facility that reports a byte ready and then has none to give; with a
// frozen clock even its pauses take no time.
class EmptyPromiseLine : public testing::ScriptedLine {
public:
    bool frozen = false;
    int reads = 0;
    bool waitForByte(std::int64_t) override { return true; }
    std::optional<std::uint8_t> readByte() override
    {
        ++reads;
        return std::nullopt;
    }
    void sleepMs(int ms) override
    {
        if (!frozen)
            ScriptedLine::sleepMs(ms);
    }
};

// Answers each request with a scripted reply whose bytes arrive at given
// times: the header at line speed, then the rest `gapMs` apart, with an
// optional longer pause before one byte. An empty reply is silence.
class TimedLine : public testing::ScriptedLine {
public:
    struct Reply {
        QByteArray bytes;
        double gapMs = 0;       // between payload and checksum bytes; 0: line speed
        int pauseBefore = -1;   // index of a byte preceded by an extra pause
        double pauseMs = 0;
    };
    std::deque<Reply> timed;

    bool writeByte(std::uint8_t b) override
    {
        writing_.append(char(b));
        if (writing_.size() < kHeaderSize || writing_.size() != kHeaderSize + ReplyFrame::byteAt(writing_, 4) + kCrcSize)
            return true;
        writing_.clear();
        arrivals_.clear();
        if (timed.empty())
            return true;
        const Reply r = timed.front();
        timed.pop_front();
        double t = clock_ + 20;  // the meter's answer pause
        for (qsizetype i = 0; i < r.bytes.size(); ++i) {
            t += (i >= kHeaderSize && r.gapMs > 0) ? r.gapMs : charTimeMs();
            if (i == r.pauseBefore)
                t += r.pauseMs;
            arrivals_.push_back({t, std::uint8_t(r.bytes[i])});
        }
        return true;
    }
    std::optional<std::uint8_t> readByte() override
    {
        if (arrivals_.empty() || arrivals_.front().first > clock_)
            return std::nullopt;
        const auto b = arrivals_.front().second;
        arrivals_.pop_front();
        return b;
    }
    void discardInput() override
    {
        while (!arrivals_.empty() && arrivals_.front().first <= clock_)
            arrivals_.pop_front();
    }
    std::int64_t nowMs() const override { return std::int64_t(std::floor(clock_)); }
    void sleepMs(int ms) override { clock_ += ms; }
    bool waitForByte(std::int64_t deadline) override
    {
        if (!arrivals_.empty() && arrivals_.front().first <= std::max<double>(clock_, deadline)) {
            clock_ = std::max(clock_, arrivals_.front().first);
            return true;
        }
        clock_ = std::max<double>(clock_, deadline);
        return false;
    }

private:
    QByteArray writing_;
    std::deque<std::pair<double, std::uint8_t>> arrivals_;
    double clock_ = 0;
};

}  // namespace

class TestLink : public QObject {
    Q_OBJECT
private slots:
    void answerOnFirstAttempt()
    {
        Rig rig;
        rig.learnAddress();
        rig.statuses.clear();
        const auto ms = rig.exchange(Cmd::ReadFactoryNumber);
        QCOMPARE(rig.link.lastOutcome(), ReceiveOutcome::Replied);
        QVERIFY(!rig.link.noAnswer());
        QCOMPARE(*readLe32(rig.link.replyPayload(), 0), rig.meter().factoryNumber());
        QCOMPARE(rig.link.repeatCount(), 0);
        QVERIFY(rig.repeats.isEmpty());
        QCOMPARE(rig.statuses.last(), QStringLiteral("Ошибок нет "));
        QVERIFY(!rig.statuses.contains(LinkText::NoAnswer));
        const int mandated = answeredMs(10, 4);
        QVERIFY2(ms >= mandated && ms <= mandated + 5, qPrintable(QString::number(ms)));
        QCOMPARE(rig.requestsOf(Cmd::ReadFactoryNumber), 1);
    }

    void requestGoesOutBytewiseWithPauses()
    {
        Rig rig;
        rig.line.clearTrace();
        rig.link.requestBroadcast(Cmd::LinkCheck);
        rig.link.CRCNew();
        rig.line.sleepMs(5);  // let the last character leave the line
        QByteArray sent;
        QList<double> times;
        for (const auto& e : rig.line.trace())
            if (e.fromTool) {
                sent.append(char(e.byte));
                times << e.timeMs;
            }
        QCOMPARE(sent, QByteArray::fromHex("00000000 00 A0 01 01 AFB2"));
        // One byte per millisecond: each written after the previous one's pause.
        for (int i = 1; i < times.size(); ++i)
            QVERIFY(times[i] - times[i - 1] >= 0.99);
    }

    void silenceThreeAttempts()
    {
        Rig rig;
        rig.learnAddress();
        const QByteArray previous = rig.link.replyPayload();
        rig.bus.addFault(fault(Fault::Kind::Silence, Cmd::ReadFactoryNumber));
        rig.statuses.clear();
        const auto ms = rig.exchange(Cmd::ReadFactoryNumber);

        QCOMPARE(rig.link.lastOutcome(), ReceiveOutcome::NoAnswer);
        QVERIFY(rig.link.noAnswer());
        QVERIFY(!rig.link.hasFreshReply());
        QCOMPARE(rig.link.replyPayload(), previous);
        QCOMPARE(rig.statuses.last(), LinkText::NoAnswer);
        QCOMPARE(rig.repeats, (QList<int>{1, 2}));
        QCOMPARE(rig.requestsOf(Cmd::ReadFactoryNumber), 3);
        // 80 + 300 + 500 + 600 + 500 + 600 ms of waiting, 3 x 10 ms of writing.
        const int mandated = 80 + 300 + 500 + 600 + 500 + 600 + 30;
        QVERIFY2(ms >= mandated && ms <= mandated + 5, qPrintable(QString::number(ms)));
    }

    void lateHeaderThenSuccess_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("arg");
        // The whole reply 400 ms late: nothing within the first window.
        QTest::newRow("reply late") << int(Fault::Kind::Late) << 400.0;
        // The header dribbles in and completes after the window.
        QTest::newRow("header dribbles") << int(Fault::Kind::Slow) << 60.0;
    }
    void lateHeaderThenSuccess()
    {
        QFETCH(int, kind);
        QFETCH(double, arg);
        Rig rig;
        rig.learnAddress();
        Fault f = fault(Fault::Kind(kind), Cmd::ReadSubscriber, 1);
        f.delayMs = arg;
        f.paceMs = arg;
        rig.bus.addFault(f);
        rig.statuses.clear();
        const auto ms = rig.exchange(Cmd::ReadSubscriber);

        QCOMPARE(rig.link.lastOutcome(), ReceiveOutcome::Replied);
        QCOMPARE(*readLe32(rig.link.replyPayload(), 0), rig.meter().state().subscriberNumber);
        QCOMPARE(rig.link.repeatCount(), 1);
        QCOMPARE(rig.repeats, (QList<int>{1}));
        QCOMPARE(rig.requestsOf(Cmd::ReadSubscriber), 2);
        // Second attempt: payload and checksum bytes 100 ms apart.
        QVERIFY2(ms >= 80 + 300 + 500 + 10 + 8 * 5 + 6 * 100, qPrintable(QString::number(ms)));
        QVERIFY2(ms <= 80 + 600 + 500 + 600 + 6 * 100, qPrintable(QString::number(ms)));
    }

    void fifthLateHeaderEndsAsNoAnswer()
    {
        Rig rig;
        rig.learnAddress();
        const QByteArray previous = rig.link.replyPayload();
        // Every reply starts 580 ms after its request: past the first window
        // (silent), then 20 ms before the end of each 600 ms window, so the
        // header is still being read when the window closes (late).
        Fault f = fault(Fault::Kind::Late, Cmd::ReadClock);
        f.delayMs = 580 - rig.meter().state().answerPauseMs;
        rig.bus.addFault(f);
        rig.statuses.clear();
        const auto ms = rig.exchange(Cmd::ReadClock);

        QCOMPARE(rig.link.lastOutcome(), ReceiveOutcome::LateHeader);
        QVERIFY(rig.link.noAnswer());
        QVERIFY(!rig.link.hasFreshReply());
        QCOMPARE(rig.link.replyPayload(), previous);
        QCOMPARE(rig.statuses.last(), LinkText::LateHeader);
        QCOMPARE(rig.repeats, (QList<int>{1, 2, 3, 4}));
        QCOMPARE(rig.requestsOf(Cmd::ReadClock), 5);
        QVERIFY2(ms <= 10 + 80 + 300 + 4 * (500 + 10 + 600) + 10, qPrintable(QString::number(ms)));
    }

    void checksumMismatch()
    {
        Rig rig;
        rig.learnAddress();
        rig.bus.addFault(fault(Fault::Kind::BadCrc, Cmd::ReadFactoryNumber, 1));
        rig.statuses.clear();
        const auto ms = rig.exchange(Cmd::ReadFactoryNumber);

        QCOMPARE(rig.link.lastOutcome(), ReceiveOutcome::CrcMismatch);
        QVERIFY(!rig.link.noAnswer());
        QVERIFY(rig.link.hasFreshReply());
        QVERIFY(!rig.link.succeeded());
        // The payload still reaches the caller; the status shows, then the CRC text.
        QCOMPARE(*readLe32(rig.link.replyPayload(), 0), rig.meter().factoryNumber());
        QCOMPARE(rig.statuses.mid(rig.statuses.size() - 2),
                 (QStringList{QStringLiteral("Ошибок нет "), LinkText::CrcError}));
        QCOMPARE(rig.requestsOf(Cmd::ReadFactoryNumber), 1);
        const int mandated = answeredMs(10, 4) + 2000;
        QVERIFY2(ms >= mandated && ms <= mandated + 5, qPrintable(QString::number(ms)));
    }

    void statusTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << 1 << "Команда не поддерживается ";
        QTest::newRow("2") << 2 << "Недопустимый параметр команды ";
        QTest::newRow("3") << 3 << "Выполнение сейчас команды не возможно ";
        QTest::newRow("4") << 4 << "Недостаточный уровень доступа ";
        QTest::newRow("7 leaves the panel empty") << 7 << "";
    }
    void statusTexts()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        Rig rig;
        rig.learnAddress();
        Fault f = fault(Fault::Kind::Status, Cmd::ReadClock, 1);
        f.status = std::uint8_t(status);
        rig.bus.addFault(f);
        rig.statuses.clear();
        rig.exchange(Cmd::ReadClock);
        QCOMPARE(int(rig.link.replyStatus()), status);
        QCOMPARE(rig.statuses.last(), text);
        QVERIFY(!rig.link.succeeded());
    }

    void writeWithoutSessionGetsStatus4()
    {
        Rig rig;
        rig.learnAddress();
        rig.exchange(Cmd::WriteSubscriber, le32(42) + QByteArray(4, '\0'));
        QCOMPARE(int(rig.link.replyStatus()), 4);
        QCOMPARE(rig.statuses.last(), QStringLiteral("Недостаточный уровень доступа "));
    }

    void idleReopen()
    {
        Rig rig;
        rig.learnAddress();
        const auto& st = rig.meter().state();
        QVERIFY(sendOpenSession(rig.link, st.password).accepted);
        rig.link.setAccessLevel(1);
        rig.link.setSessionFactoryNumber(st.factoryNumber);
        rig.link.setAutoCloseSeconds(st.autoCloseSeconds);
        QVERIFY(st.autoCloseSeconds > 0);

        // Let the session fall idle in the meter, then write.
        rig.line.sleepMs((st.autoCloseSeconds + 1) * 1000);
        rig.bus.clearLog();
        rig.exchange(Cmd::WriteSubscriber, le32(777) + QByteArray(4, '\0'));

        QCOMPARE(rig.bus.requestsSeen(), 3);
        const auto& reqs = rig.bus.requests();
        const QByteArray factoryRead = RequestFrame{kBroadcastAddress, Cmd::ReadFactoryNumber, {}}.finished();
        QCOMPARE(reqs[0].frame, factoryRead);
        QCOMPARE(reqs[1].frame.left(reqs[1].frame.size() - 2), rig.link.savedOpenSessionRequest());
        QCOMPARE(std::uint8_t(reqs[2].frame[7]), Cmd::WriteSubscriber.sub);
        QVERIFY(rig.link.succeeded());
        QCOMPARE(rig.meter().state().subscriberNumber, 777u);
        QCOMPARE(rig.factoryShown, (QList<std::uint32_t>{st.factoryNumber}));
        QCOMPARE(rig.meterChanged, 0);
    }

    void idleReopenFindsAnotherMeter()
    {
        Rig rig;
        rig.learnAddress();
        QVERIFY(sendOpenSession(rig.link, rig.meter().state().password).accepted);
        rig.link.setAccessLevel(1);
        rig.link.setSessionFactoryNumber(rig.meter().factoryNumber() + 1);  // opened with another meter
        rig.line.sleepMs((rig.link.autoCloseSeconds() + 1) * 1000);
        rig.bus.clearLog();
        rig.statuses.clear();
        const auto ms = rig.exchange(Cmd::ReadClock);

        QCOMPARE(rig.meterChanged, 1);
        QCOMPARE(rig.bus.requestsSeen(), 1);  // only the factory-number read went out
        QCOMPARE(rig.link.lastOutcome(), ReceiveOutcome::Abandoned);
        QVERIFY(rig.link.noAnswer());
        // Nothing further is shown for the interrupted operation.
        QCOMPARE(rig.statuses.last(), QStringLiteral("Ошибок нет "));
        QVERIFY(ms < answeredMs(10, 4) + 10);
    }

    void idleReopenWithoutAnswerStops()
    {
        Rig rig;
        rig.learnAddress();
        rig.link.setAccessLevel(1);
        rig.link.setSessionFactoryNumber(rig.meter().factoryNumber());
        rig.line.sleepMs((rig.link.autoCloseSeconds() + 1) * 1000);
        rig.bus.addFault(fault(Fault::Kind::Silence, std::nullopt));
        rig.bus.clearLog();
        rig.exchange(Cmd::ReadClock);
        QCOMPARE(rig.link.lastOutcome(), ReceiveOutcome::Abandoned);
        QCOMPARE(rig.statuses.last(), LinkText::NoAnswer);
        QCOMPARE(rig.requestsOf(Cmd::ReadClock), 0);
        QCOMPARE(rig.meterChanged, 0);
    }

    void noReopen_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("autoClose");
        QTest::newRow("Таз 0 never re-opens") << 1 << 0;
        QTest::newRow("read-only session is never re-opened") << 0 << 180;
    }
    void noReopen()
    {
        QFETCH(int, level);
        QFETCH(int, autoClose);
        Rig rig;
        rig.learnAddress();
        rig.link.setAccessLevel(level);
        rig.link.setAutoCloseSeconds(autoClose);
        rig.link.setSessionFactoryNumber(rig.meter().factoryNumber());
        rig.line.sleepMs(10 * 60 * 1000);
        rig.bus.clearLog();
        rig.exchange(Cmd::ReadClock);
        QCOMPARE(rig.bus.requestsSeen(), 1);
        QCOMPARE(rig.link.lastOutcome(), ReceiveOutcome::Replied);
    }

    void replyCutMidwayIsBounded_data()
    {
        QTest::addColumn<int>("baud");
        QTest::newRow("2400") << 2400;
        QTest::newRow("9600") << 9600;
    }
    void replyCutMidwayIsBounded()
    {
        QFETCH(int, baud);
        Rig rig;
        rig.line.setBaudRate(baud);
        rig.learnAddress();
        const QByteArray previous = rig.link.replyPayload();
        Fault f = fault(Fault::Kind::Cut, Cmd::ReadClock, 1);
        f.bytes = 10;  // header and two payload bytes, then nothing
        rig.bus.addFault(f);
        const auto ms = rig.exchange(Cmd::ReadClock);

        QCOMPARE(rig.link.lastOutcome(), ReceiveOutcome::Truncated);
        QVERIFY(rig.link.noAnswer());
        QCOMPARE(rig.link.replyPayload(), previous);
        QCOMPARE(rig.statuses.last(), LinkText::Truncated);
        // Held no longer than one gap bound after the last byte came.
        const int gap = rig.link.replyGapMs();
        QVERIFY(gap >= 200 && gap <= 250);
        QVERIFY2(ms <= 10 * 5 + 80 + 300 + 2 * 5 + gap, qPrintable(QString::number(ms)));
    }

    void emptyPromisesCannotSpinTheReceive_data()
    {
        QTest::addColumn<bool>("frozen");
        QTest::newRow("clock moves with pauses") << false;
        QTest::newRow("clock frozen") << true;
    }
    void emptyPromisesCannotSpinTheReceive()
    {
        QFETCH(bool, frozen);
        EmptyPromiseLine line;
        line.frozen = frozen;
        MeterLink link(line);
        link.requestBroadcast(Cmd::LinkCheck);
        link.CRCNew();
        QCOMPARE(link.ReadCounter(), ReceiveOutcome::NoAnswer);
        QCOMPARE(line.requests.size(), LinkTiming::SilentAttempts);
        // A bounded number of tries per window, whatever the clock does.
        QVERIFY2(line.reads <= LinkTiming::FirstWindow + 2 * LinkTiming::RepeatWindow + 3,
                 qPrintable(QString::number(line.reads)));
        if (!frozen)
            QVERIFY(line.nowMs() >= 80 + 300 + 500 + 600 + 500 + 600);
    }

    // An adapter that hands the tool's own bytes back before the reply: the
    // same exchange with and without the echo must end the same way, show
    // the same texts and take the same time.
    void echoIsSkipped_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("baud");
        QTest::addColumn<ReceiveOutcome>("outcome");
        QTest::addColumn<int>("repeats");
        QTest::newRow("reply") << QString() << 9600 << ReceiveOutcome::Replied << 0;
        QTest::newRow("reply at 2400") << QString() << 2400 << ReceiveOutcome::Replied << 0;
        QTest::newRow("silence") << "silence:06/04" << 9600 << ReceiveOutcome::NoAnswer << 3;
        QTest::newRow("late header") << "late:06/04:1:400" << 9600 << ReceiveOutcome::Replied << 1;
        QTest::newRow("late header at 2400") << "late:06/04:1:400" << 2400 << ReceiveOutcome::Replied << 1;
        QTest::newRow("checksum error") << "crc:06/04" << 9600 << ReceiveOutcome::CrcMismatch << 0;
        QTest::newRow("cut reply") << "cut:06/04:1:10" << 9600 << ReceiveOutcome::Truncated << 0;
        QTest::newRow("reply begins with noise") << "noise:06/04:1:7F@0" << 9600 << ReceiveOutcome::CrcMismatch << 0;
    }
    void echoIsSkipped()
    {
        QFETCH(QString, fault);
        QFETCH(int, baud);
        QFETCH(ReceiveOutcome, outcome);
        QFETCH(int, repeats);

        struct Run {
            ReceiveOutcome outcome;
            QByteArray header, payload;
            QStringList statuses;
            int repeats;
            std::int64_t ms;
        };
        auto run = [&](bool echo) {
            Rig rig;
            rig.line.setBaudRate(baud);
            rig.line.setEcho(echo);
            // The link check through the echo learns the meter's own address.
            rig.learnAddress();
            if (QTest::currentTestFailed())
                return Run{};
            if (rig.link.currentAddress() != rig.meter().state().address)
                QTest::qFail("link check took another address", __FILE__, __LINE__);
            if (!fault.isEmpty())
                rig.bus.addFault(*Fault::parse(fault));
            rig.statuses.clear();
            const auto ms = rig.exchange(Cmd::ReadClock);
            return Run{rig.link.lastOutcome(), rig.link.replyHeader(), rig.link.replyPayload(), rig.statuses,
                       rig.link.repeatCount(), ms};
        };
        const Run plain = run(false);
        const Run echoed = run(true);
        QCOMPARE(plain.outcome, outcome);
        QCOMPARE(echoed.outcome, outcome);
        QCOMPARE(echoed.repeats, repeats);
        QCOMPARE(echoed.header.toHex(' '), plain.header.toHex(' '));
        QCOMPARE(echoed.payload.toHex(' '), plain.payload.toHex(' '));
        QCOMPARE(echoed.statuses, plain.statuses);
        QVERIFY2(qAbs(echoed.ms - plain.ms) <= 1, qPrintable(QStringLiteral("%1 / %2").arg(echoed.ms).arg(plain.ms)));
    }

    void passwordThroughEcho()
    {
        Rig rig;
        rig.line.setEcho(true);
        rig.learnAddress();
        const auto pw = rig.meter().state().password;
        const auto wrong = sendOpenSession(rig.link, pw + 1);
        QCOMPARE(wrong.reply, PasswordReply::Silent);
        const auto right = sendOpenSession(rig.link, pw);
        QCOMPARE(right.reply, PasswordReply::Answered);
        QVERIFY(right.accepted);
        rig.exchange(Cmd::WriteSubscriber, le32(5) + QByteArray(4, '\0'));
        QVERIFY(rig.link.succeeded());
    }

    // A reply's payload and checksum together get their time on the line
    // plus the link's own pauses and one gap bound; a device that trickles
    // its bytes just inside the gap bound is cut off there.
    void tricklingReplyIsBounded_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<bool>("firstSilent");  // the reply comes on the repeat (100 ms pace)
        QTest::addColumn<double>("gapMs");      // 0: a burst at line speed; < 0: just inside the gap bound
        QTest::addColumn<double>("hiccupMs");   // one extra pause in the middle of the payload
        QTest::addColumn<ReceiveOutcome>("outcome");
        QTest::newRow("burst at 9600") << 9600 << false << 0.0 << 0.0 << ReceiveOutcome::Replied;
        QTest::newRow("burst at 2400") << 2400 << false << 0.0 << 0.0 << ReceiveOutcome::Replied;
        QTest::newRow("burst on the repeat") << 2400 << true << 0.0 << 0.0 << ReceiveOutcome::Replied;
        QTest::newRow("burst with one adapter hiccup") << 9600 << false << 0.0 << 190.0 << ReceiveOutcome::Replied;
        QTest::newRow("bytes 6 ms apart") << 9600 << false << 6.0 << 0.0 << ReceiveOutcome::Replied;
        // A meter pausing its assumed Тр1 of 20 ms between bytes.
        QTest::newRow("bytes 21 ms apart") << 9600 << false << 21.0 << 0.0 << ReceiveOutcome::Replied;
        QTest::newRow("trickle at 9600") << 9600 << false << -1.0 << 0.0 << ReceiveOutcome::Truncated;
        QTest::newRow("trickle at 2400") << 2400 << false << -1.0 << 0.0 << ReceiveOutcome::Truncated;
        QTest::newRow("trickle on the repeat") << 9600 << true << -1.0 << 0.0 << ReceiveOutcome::Truncated;
    }
    void tricklingReplyIsBounded()
    {
        QFETCH(int, baud);
        QFETCH(bool, firstSilent);
        QFETCH(double, gapMs);
        QFETCH(double, hiccupMs);
        QFETCH(ReceiveOutcome, outcome);

        TimedLine line;
        line.setBaudRate(baud);
        MeterLink link(line);
        const QByteArray payload(255, '\x5A');
        TimedLine::Reply reply{ReplyFrame::make(kBroadcastAddress, 0, Cmd::ReadJournal, payload),
                               gapMs < 0 ? link.replyGapMs() - 1.0 : gapMs, kHeaderSize + 128, hiccupMs};
        if (firstSilent)
            line.timed.push_back({});
        line.timed.push_back(reply);

        link.requestBroadcast(Cmd::ReadJournal, QByteArray::fromHex("03000001"));
        link.CRCNew();
        const std::int64_t t0 = line.nowMs();
        QCOMPARE(link.ReadCounter(), outcome);
        const std::int64_t ms = line.nowMs() - t0;

        const int pace = firstSilent ? LinkTiming::AfterPayloadByteOnRepeat : LinkTiming::AfterPayloadByte;
        const int bound = link.wholeReplyBoundMs(255, pace);
        // Attempts before the reply, the header, then at most the bound (the
        // link's own pause after the last byte taken may end past it).
        const int before = LinkTiming::BeforeFirstRead + (firstSilent ? 300 + 500 + 20 : 0) + 20 + 8 * 6;
        QVERIFY2(ms <= before + bound + pace + 10,
                 qPrintable(QStringLiteral("%1 > %2").arg(ms).arg(before + bound + pace)));
        if (outcome == ReceiveOutcome::Replied)
            QCOMPARE(link.replyPayload(), payload);
        else
            // Cut off well before the trickle would have ended.
            QVERIFY(ms < 257 * reply.gapMs * 0.6);
        // The bound itself: line time, the link's pauses and the meter's Тр1
        // plus a margin of one gap.
        const int gap = link.byteGapMs();
        QVERIFY(bound >= 257 * (pace + gap) + link.replyGapMs());
        QVERIFY(bound <= 257 * (pace + gap + 1000.0 * 10 / baud + 1) + link.replyGapMs());
    }

    // Тр1 read from one meter is not taken for another: a new address goes
    // back to the assumed pause until that meter's own is read.
    void byteGapBelongsToOneMeter()
    {
        testing::ScriptedLine line;
        MeterLink link(line);
        link.setCurrentAddress(Address{0, 0, 0, 7});
        link.setByteGapMs(90);
        link.setCurrentAddress(Address{0, 0, 0, 7});
        QCOMPARE(link.byteGapMs(), 90);
        link.setCurrentAddress(Address{0, 0, 0, 8});
        QCOMPARE(link.byteGapMs(), LinkTiming::AssumedByteGap);
    }

    // The device vanishes as the request goes out: the receive ends at once
    // with the facility's message, the window is told, and later requests
    // are not sent until the port is opened again.
    void vanishedDeviceEndsAtOnce()
    {
        testing::VanishingLine line;
        MeterLink link(line);
        QStringList statuses, lostReports;
        link.statusSink = [&](const QString& s) { statuses << s; };
        link.portLostSink = [&](const QString& s) { lostReports << s; };

        link.requestBroadcast(Cmd::LinkCheck);
        link.CRCNew();
        const auto t0 = line.nowMs();
        QCOMPARE(link.ReadCounter(), ReceiveOutcome::PortLost);
        QVERIFY(line.nowMs() - t0 <= LinkTiming::BeforeFirstRead);
        QVERIFY(link.lineSilent() && link.noAnswer() && !link.hasFreshReply());
        QCOMPARE(line.requests.size(), 1);  // no repeats
        QCOMPARE(statuses.last(), line.lost);
        QCOMPARE(lostReports, QStringList{line.lost});

        // The next request is not sent at all.
        link.requestBroadcast(Cmd::ReadFactoryNumber);
        QVERIFY(!link.CRCNew());
        QCOMPARE(link.ReadCounter(), ReceiveOutcome::PortLost);
        QCOMPARE(line.requests.size(), 1);
        QCOMPARE(lostReports.size(), 2);

        // The password's own receive: no repeats and no verdict on the
        // password (its dialog names the lost port instead).
        line.lost.clear();
        link.setCurrentAddress(Address{1, 0, 0, 0});
        const auto t1 = line.nowMs();
        const OpenSessionResult open = sendOpenSession(link, 11111111);
        QCOMPARE(open.reply, PasswordReply::Silent);
        QCOMPARE(link.lastOutcome(), ReceiveOutcome::PortLost);
        QVERIFY(line.nowMs() - t1 < kPasswordWindowMs + 100);
        QCOMPARE(line.requests.size(), 2);
    }

    void unknownAddressIsNotSent()
    {
        Rig rig;
        rig.learnAddress();
        rig.link.forgetAddress();
        rig.bus.clearLog();
        const auto ms = rig.exchange(Cmd::ReadClock);
        QCOMPARE(rig.bus.requestsSeen(), 0);
        QCOMPARE(rig.link.lastOutcome(), ReceiveOutcome::Abandoned);
        QVERIFY(rig.link.noAnswer());
        QCOMPARE(rig.statuses.last(), LinkText::NoAddress);
        QVERIFY(ms < 5);
        // Broadcasts still go out, and a link check makes the address known again.
        rig.learnAddress();
        rig.exchange(Cmd::ReadClock);
        QCOMPARE(rig.link.lastOutcome(), ReceiveOutcome::Replied);
    }

    void passwordExchange()
    {
        Rig rig;
        rig.learnAddress();
        const auto pw = rig.meter().state().password;

        // A wrong password: silence through three 500 ms attempts, with the
        // display command between them; about 2 s in all.
        rig.bus.clearLog();
        auto t0 = rig.line.nowMs();
        auto wrong = sendOpenSession(rig.link, pw + 1);
        auto ms = rig.line.nowMs() - t0;
        QCOMPARE(wrong.reply, PasswordReply::Silent);
        QVERIFY(!wrong.accepted);
        QCOMPARE(rig.requestsOf(Cmd::OpenSession), 3);
        QCOMPARE(rig.requestsOf(Cmd::ShowFactoryNumber), 2);
        // 19-byte request written three times, the 11-byte display command
        // twice, 50 ms before the receive: 2029 ms in all.
        const int mandated = 3 * 19 + 2 * 11 + 50 + 3 * 500 + 2 * 200;
        QVERIFY2(ms >= mandated && ms <= mandated + 5, qPrintable(QString::number(ms)));

        // The right one: status 0 and echo 02 02; the request is kept for re-opens.
        auto right = sendOpenSession(rig.link, pw);
        QCOMPARE(right.reply, PasswordReply::Answered);
        QVERIFY(right.accepted);
        const QByteArray expected = RequestFrame{rig.link.currentAddress(), Cmd::OpenSession, openSessionPayload(pw)}.bytes();
        QCOMPARE(rig.link.savedOpenSessionRequest(), expected);
        rig.exchange(Cmd::WriteSubscriber, le32(5) + QByteArray(4, '\0'));
        QVERIFY(rig.link.succeeded());
    }

    void openSessionPayloads_data()
    {
        QTest::addColumn<qulonglong>("password");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("zero") << 0ULL << QByteArray::fromHex("01 0000000000000000");
        QTest::newRow("eight digits") << 87654321ULL << QByteArray::fromHex("01 B17F390500000000");
    }
    void openSessionPayloads()
    {
        QFETCH(qulonglong, password);
        QFETCH(QByteArray, payload);
        QCOMPARE(openSessionPayload(password).toHex(' '), payload.toHex(' '));
    }

    void badInputFromTheLine()
    {
        // Garbage, short and over-long replies, replies for other commands,
        // noise inside replies: the link must end every exchange in bounded
        // time and never read out of bounds (the sanitizers watch).
        QRandomGenerator rng(7);
        const QList<Fault::Kind> kinds = {Fault::Kind::Noise, Fault::Kind::Cut, Fault::Kind::Lose,
                                          Fault::Kind::BadCrc, Fault::Kind::Slow, Fault::Kind::Late};
        Rig rig;
        rig.learnAddress();
        for (int round = 0; round < 120; ++round) {
            rig.bus.clearFaults();
            Fault f = fault(kinds[int(rng.bounded(kinds.size()))], Cmd::ReadClock, 1);
            f.bytes = int(rng.bounded(1, 20));
            f.randomNoise = int(rng.bounded(1, 300));
            f.noiseAt = int(rng.bounded(0, 16));
            f.paceMs = rng.bounded(1, 150);
            f.delayMs = rng.bounded(0, 900);
            rig.bus.addFault(f);
            if (round % 10 == 0)
                rig.line.injectNoise(QByteArray(int(rng.bounded(1, 40)), char(rng.bounded(256))),
                                     rig.line.now() + rng.bounded(0, 200));
            const auto ms = rig.exchange(Cmd::ReadClock);
            QVERIFY2(ms < 10000, qPrintable(QString::number(ms)));
            if (rig.link.hasFreshReply())
                QCOMPARE(rig.link.replyPayload().size(), int(std::uint8_t(rig.link.replyHeader()[4])));
            // Let leftovers drain so the next round starts clean.
            rig.line.sleepMs(3000);
        }
        // After all that, an ordinary exchange works.
        rig.bus.clearFaults();
        rig.exchange(Cmd::ReadClock);
        QCOMPARE(rig.link.lastOutcome(), ReceiveOutcome::Replied);
    }

    void overlongReplyLeavesNoTrace()
    {
        Rig rig;
        rig.learnAddress();
        Fault f = fault(Fault::Kind::Noise, Cmd::ReadClock, 1);
        f.noise = QByteArray::fromHex("00000000 00 00 06 04 A5A5");  // junk after the reply
        f.noiseAt = 1000;                                             // past its end
        rig.bus.addFault(f);
        rig.exchange(Cmd::ReadClock);
        QCOMPARE(rig.link.lastOutcome(), ReceiveOutcome::Replied);
        QCOMPARE(rig.link.replyPayload().size(), 7);
        // The next exchange starts at once and is not fooled by the junk.
        rig.exchange(Cmd::ReadFactoryNumber);
        QCOMPARE(rig.link.lastOutcome(), ReceiveOutcome::Replied);
        QCOMPARE(*readLe32(rig.link.replyPayload(), 0), rig.meter().factoryNumber());
    }

    void minutesOfProtocolTimeRunFast()
    {
        Rig rig;
        rig.learnAddress();
        rig.bus.addFault(fault(Fault::Kind::Silence, Cmd::ReadClock));
        QElapsedTimer wall;
        wall.start();
        const auto t0 = rig.line.nowMs();
        for (int i = 0; i < 60; ++i)
            rig.exchange(Cmd::ReadClock);
        QVERIFY(rig.line.nowMs() - t0 > 150000);
        QVERIFY(wall.elapsed() < 5000);
    }
};

QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
