// The exchange log: the entries that exchanges with faults on the simulated
// line produce, passwords kept out of every entry and the saved file, the
// bound on memory with the window's rows following it, the saved file, and
// the log window opened from the main window.
#include "fault_text.h"
#include "window_rig.h"

#include "link/exchange_log.h"
#include "link/meter_link.h"
#include "link/ui/exchange_log_window.h"
#include "session/password_exchange.h"
#include "shell/exchange_decoders.h"
#include "sim/sim_bus.h"
#include "sim/sim_line.h"
#include "sim/sim_state.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace solvex;
using namespace solvex::sim;
using testsupport::fault;

namespace {

const QDateTime kClock(QDate(2026, 12, 12), QTime(14, 30, 45), Qt::LocalTime);

// One meter of the "a" line on a virtual line, the link recording into a log
// whose clock runs with the line.
struct LogRig {
    SimBus bus;
    SimLine line;
    MeterLink link;
    ExchangeLog log;

    LogRig() : bus(*presetLine(QStringLiteral("a"), kClock)), line(bus), link(line)
    {
        line.setBaudRate(9600);
        line.open();
        log.clock = [this] { return kClock.toMSecsSinceEpoch() + line.nowMs(); };
        installPageDecoders(log);
        link.exchangeLog = &log;
        link.requestBroadcast(Cmd::LinkCheck);
        link.CRCNew();
        link.ReadCounter();
        link.setCurrentAddress(*addressFromPayload(link.replyPayload()));
        log.clear();
    }

    void exchange(CommandCode command, const QByteArray& payload = {})
    {
        link.request(command, payload);
        link.CRCNew();
        link.ReadCounter();
    }

    // The events of every kept entry, one letter each: Q request, A reply,
    // C checksum error, S silent attempt, L late header, X cut reply,
    // J stray bytes, E the request's echo, N not sent.
    QString events() const
    {
        QString out;
        for (int i = 0; i < log.size(); ++i)
            out += QStringLiteral("QACSLXJEN").at(int(log.at(i).event));
        return out;
    }
    QString meanings() const
    {
        QStringList out;
        for (int i = 0; i < log.size(); ++i)
            out << log.at(i).meaning;
        return out.join(QLatin1Char('\n'));
    }
};

constexpr std::uint64_t kPasswordA = 11111111;

}  // namespace

class TestExchangeLog : public QObject {
    Q_OBJECT
private slots:
    // Each row: a fault on the line, one exchange that meets it, then a plain
    // read of the subscriber number; the entries both leave.
    void faultsOnTheLine_data()
    {
        QTest::addColumn<QString>("faultText");
        QTest::addColumn<QString>("command");  // "06/00", or "blink" for the group blink
        QTest::addColumn<QString>("events");
        QTest::addColumn<QStringList>("meaning");
        QTest::addColumn<int>("lateAt");  // > 0: the reply starts this many ms after the request


        QTest::newRow("answer") << QString() << "06/00" << "QAQA"
                                << QStringList{"Запрос 06/00 Чтение заводского номера, адрес 101",
                                               "Ответ 06/00 Чтение заводского номера, адрес 101, статус 0 «Ошибок нет»"
                                               "; получен: заводской номер 20210001"}
                                << 0;
        QTest::newRow("silence") << "silence:06/00" << "06/00" << "QSQSQSQA"
                                 << QStringList{"Нет ответа за 300 мс (попытка 1 из 3)",
                                                "Запрос 06/00 Чтение заводского номера, адрес 101, повтор 1",
                                                "Нет ответа за 600 мс (попытка 2 из 3)",
                                                "Нет ответа за 600 мс (попытка 3 из 3) — счетчик не отвечает"}
                                 << 0;
        // The whole reply after the first window: it lands in the pause
        // before the repeat and is thrown away as stray bytes.
        QTest::newRow("late reply") << "late:06/00:1:400" << "06/00" << "QSJQAQA"
                                    << QStringList{"Нет ответа за 300 мс (попытка 1 из 3)",
                                                   "Посторонние байты вне ответа: 14", "получен на повтор 1"}
                                    << 0;
        // The header starts near the end of the first window and is still
        // being read when it closes; the rest of the reply is thrown away.
        QTest::newRow("header late") << "late:06/00:1" << "06/00" << "QLJQAQA"
                                     << QStringList{"Заголовок опоздал: не уложился в 300 мс (попытка 1 из 5)",
                                                    "Посторонние байты вне ответа: ", "получен на повтор 1"}
                                     << 360;
        // Bytes 60 ms apart: the window closes with part of the header in.
        QTest::newRow("header dribbles") << "slow:06/00:1:60" << "06/00" << "QSJQAQA"
                                         << QStringList{"Нет ответа за 300 мс (попытка 1 из 3), пришло",
                                                        "получен на повтор 1"}
                                         << 0;
        QTest::newRow("checksum error") << "crc:06/00:1" << "06/00" << "QCQA"
                                        << QStringList{"«Ошибок нет»; ошибка CRC: принято "} << 0;
        QTest::newRow("cut reply") << "cut:06/00:1:11" << "06/00" << "QXQA"
                                   << QStringList{"статус 0 «Ошибок нет»; ответ оборван после 11 байт из 14"} << 0;
        QTest::newRow("cut header") << "cut:06/00:1:5" << "06/00" << "QSQAQA"
                                    << QStringList{"Нет ответа за 300 мс (попытка 1 из 3), пришло 5 байт заголовка из 8",
                                                   "получен на повтор 1"}
                                    << 0;
        // Noise after the reply stays in the input until the next request.
        QTest::newRow("noise after reply") << "noise:06/00:1:A5FF@14" << "06/00" << "QAJQA"
                                           << QStringList{"Посторонние байты вне ответа: 2"} << 0;
        QTest::newRow("status 4") << "status:06/00:1:4" << "06/00" << "QAQA"
                                  << QStringList{"статус 4 «Недостаточный уровень доступа»"} << 0;
        QTest::newRow("unknown status") << "status:06/00:1:7" << "06/00" << "QAQA"
                                        << QStringList{"статус 7; получен: заводской номер 20210001"} << 0;
        // The identity reads as the parameters page shows it.
        QTest::newRow("identity") << QString() << "02/00" << "QAQA"
                                  << QStringList{"; получен: версия прошивки 1.11.1.1, наибольший кадр "} << 0;
        QTest::newRow("broadcast, no reply") << QString() << "blink" << "QQA"
                                             << QStringList{"Запрос 01/00 Мигание светодиодом (группа), адрес 0 (все счетчики)"}
                                             << 0;
    }
    void faultsOnTheLine()
    {
        QFETCH(QString, faultText);
        QFETCH(QString, command);
        QFETCH(QString, events);
        QFETCH(QStringList, meaning);
        QFETCH(int, lateAt);

        LogRig rig;
        if (!faultText.isEmpty()) {
            Fault f = fault(faultText);
            if (lateAt > 0)
                f.delayMs = lateAt - rig.bus.meters().front().state().answerPauseMs;
            rig.bus.addFault(f);
        }
        if (command == QLatin1String("blink")) {
            rig.link.requestBroadcast(Cmd::GroupBlink);
            rig.link.CRCNew();
            rig.line.sleepMs(1000);
        } else if (command == QLatin1String("02/00")) {
            rig.exchange(Cmd::ReadIdentity);
        } else {
            rig.exchange(Cmd::ReadFactoryNumber);
        }
        rig.exchange(Cmd::ReadSubscriber);

        QCOMPARE(rig.events(), events);
        const QString all = rig.meanings();
        for (const QString& part : meaning)
            QVERIFY2(all.contains(part), qPrintable(all));
        // Every entry carries the command it belongs to, but stray bytes.
        for (int i = 0; i < rig.log.size(); ++i)
            QCOMPARE(rig.log.at(i).command.has_value(), rig.log.at(i).event != LineEvent::Stray &&
                                                           rig.log.at(i).event != LineEvent::Echo);
        // The last entry is the plain read's reply, whole and in hex.
        const ExchangeEntry& last = rig.log.at(rig.log.size() - 1);
        QCOMPARE(last.hex, hexText(ReplyFrame::make(addressFromNumber(101), 0, Cmd::ReadSubscriber,
                                                    le32(rig.bus.meters().front().state().subscriberNumber))));
    }

    // The bad reply shows the checksum it carried and the one computed over
    // its bytes, so a technician can tell noise from a colliding meter.
    void checksumErrorShowsBothSums()
    {
        LogRig rig;
        rig.bus.addFault(fault(QStringLiteral("crc:06/00:1")));
        rig.exchange(Cmd::ReadFactoryNumber);
        const ExchangeEntry& bad = rig.log.at(1);
        QCOMPARE(bad.event, LineEvent::BadCrc);
        const QByteArray wire = QByteArray::fromHex(bad.hex.toLatin1().replace(' ', ""));
        QCOMPARE(wire.size(), 14);
        const std::uint16_t sum = crc16(wire.left(12));
        const QString computed = QString::asprintf("%02X %02X", sum >> 8, sum & 0xFF);
        QVERIFY2(bad.meaning.contains(
                     QStringLiteral("; ошибка CRC: принято %1, вычислено %2: заводской номер 20210001")
                         .arg(hexText(wire.right(2)), computed)),
                 qPrintable(bad.meaning));
        QVERIFY(hexText(wire.right(2)) != computed);
    }

    // Neither the password nor the checksum over it appears anywhere: not
    // in the request, not in bytes coming back (an echoing adapter), not in
    // the saved text.
    void passwordNeverInClear_data()
    {
        QTest::addColumn<int>("kind");  // 0 open session, 1 change password
        QTest::addColumn<std::uint64_t>("password");
        QTest::addColumn<bool>("echo");
        QTest::addColumn<QString>("events");

        QTest::newRow("open session accepted") << 0 << kPasswordA << false << "QA";
        // A wrong password: silence, the factory number taken off the
        // display between the attempts, the request written again.
        QTest::newRow("open session refused") << 0 << std::uint64_t(87654321) << false << "QSQJQSQJQS";
        // The request coming back is logged as its echo, then the reply.
        QTest::newRow("open session, echoing adapter") << 0 << kPasswordA << true << "QEA";
        QTest::newRow("change password") << 1 << kPasswordA << false << "QA";
        QTest::newRow("change password, echoing adapter") << 1 << kPasswordA << true << "QEA";
    }
    void passwordNeverInClear()
    {
        QFETCH(int, kind);
        QFETCH(std::uint64_t, password);
        QFETCH(bool, echo);
        QFETCH(QString, events);

        LogRig rig;
        rig.line.setEcho(echo);
        QByteArray frame;
        if (kind == 0) {
            sendOpenSession(rig.link, password);
            frame = rig.link.savedOpenSessionRequest();
        } else {
            rig.exchange(Cmd::ChangePassword, le64(password) + le64(12345678));
            frame = rig.link.currentRequest().left(rig.link.currentRequest().size() - 2);
        }
        appendCrc(frame);
        QCOMPARE(rig.events(), events);

        // The request shows its header (and the level byte) only.
        const int clear = kind == 0 ? kHeaderSize + 1 : kHeaderSize;
        QStringList expected = hexText(frame.left(clear)).split(QLatin1Char(' '));
        for (int i = clear; i < frame.size(); ++i)
            expected << QStringLiteral("**");
        QCOMPARE(rig.log.at(0).hex, expected.join(QLatin1Char(' ')));

        const QString saved = rig.log.text(0);
        const QString secret = hexText(frame.mid(clear));
        const QString sum = hexText(frame.right(2));
        for (const QString& needle : {hexText(le64(password).left(3)), sum, secret, QString::number(password)})
            QVERIFY2(!saved.contains(needle), qPrintable(needle + QStringLiteral(" in\n") + saved));
        QVERIFY(saved.contains(QStringLiteral("пароль ********")));
    }

    // The log keeps the last entries only, and a long run of noise keeps
    // only its first bytes; the window's rows follow the drops and a clear.
    void boundOnMemory()
    {
        ExchangeLog log(100);
        ExchangeLogModel model(log);
        const QByteArray request = RequestFrame{addressFromNumber(101), Cmd::ReadClock, {}}.finished();
        for (int i = 0; i < 60; ++i)
            log.record(LineEvent::Request, request);
        QCOMPARE(model.sync(), 60);
        for (int i = 0; i < 190; ++i)
            log.record(LineEvent::Request, request);
        QCOMPARE(log.size(), 100);
        QCOMPARE(log.firstSeq(), std::uint64_t(150));
        QCOMPARE(log.at(0).seq, std::uint64_t(150));
        model.sync();
        QCOMPARE(model.rowCount(), 100);
        QCOMPARE(model.entry(0)->seq, std::uint64_t(150));
        QCOMPARE(model.entry(99)->seq, std::uint64_t(249));

        log.record(LineEvent::Stray, QByteArray(5000, '\x55'));
        const ExchangeEntry& noise = log.at(log.size() - 1);
        QCOMPARE(noise.hex.count(QStringLiteral("55")), ExchangeLog::kStrayBytesKept);
        QVERIFY(noise.hex.endsWith(QStringLiteral("(+%1)").arg(5000 - ExchangeLog::kStrayBytesKept)));
        QVERIFY(noise.meaning.endsWith(QStringLiteral("5000")));

        log.clear();
        model.sync();
        QCOMPARE(model.rowCount(), 0);
        log.record(LineEvent::Request, request);
        QCOMPARE(model.sync(), 1);
        QCOMPARE(model.entry(0)->seq, std::uint64_t(251));
    }

    // "Сохранить": a UTF-8 text file in the folder, a heading and one line
    // per entry; a second save in the same second does not overwrite the
    // first. The filter and the copy of selected rows work on the same lines.
    void savedFileAndCopy()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Журналы"));
        LogRig rig;
        rig.bus.addFault(fault(QStringLiteral("crc:06/02:1")));
        rig.exchange(Cmd::ReadFactoryNumber);
        rig.exchange(Cmd::ReadSubscriber);

        ExchangeLogWindow window(rig.log, [folder] { return folder; });
        window.refresh();
        QCOMPARE(window.model()->rowCount(), 4);

        const QString path = window.save();
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("Журнал обмена %1.txt")
                                                 .arg(QDateTime::fromMSecsSinceEpoch(rig.log.clock())
                                                          .toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"))));
        QVERIFY(window.infoLabel()->text().contains(QFileInfo(path).fileName()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 6);  // heading, four entries, the empty rest after the last newline
        QVERIFY(lines[0].startsWith(QStringLiteral("Журнал обмена со счетчиками, сохранен 12.12.2026 14:30:4")));
        QVERIFY(lines[0].endsWith(QStringLiteral("записей: 4")));
        const QString t0 = QDateTime::fromMSecsSinceEpoch(rig.log.at(0).timeMs)
                               .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz"));
        QCOMPARE(lines[1], t0 + QStringLiteral("\t→ сч.\tЗапрос 06/00 Чтение заводского номера, адрес 101\t") +
                               hexText(RequestFrame{addressFromNumber(101), Cmd::ReadFactoryNumber, {}}.finished()));
        QVERIFY(lines[4].contains(QStringLiteral("\t← сч.\tОтвет 06/02 Чтение абонентского номера, адрес 101, "
                                                  "статус 0 «Ошибок нет»; ошибка CRC: принято ")));
        QVERIFY(lines[4].contains(QStringLiteral(": абонентский номер 12345678\t")));
        QCOMPARE(lines[5], QString());

        const QString second = window.save();
        QVERIFY(!second.isEmpty());
        QVERIFY(second != path);
        QVERIFY(QFileInfo(second).fileName().endsWith(QStringLiteral(" (2).txt")));

        // Filter by command: the subscriber read's request and reply.
        window.commandFilter()->setCurrentIndex(window.commandFilter()->findData(QStringLiteral("06/02")));
        QCOMPARE(window.shownRows(), 2);
        window.table()->selectRow(1);
        QCOMPARE(window.selectedText(), lines[4] + QLatin1Char('\n'));
        window.commandFilter()->setCurrentIndex(0);
        QCOMPARE(window.shownRows(), 4);
    }

    // Tried as a technician: a checksum fault on the identity read, the log
    // opened by F12, the parameters read, the bad reply in the window.
    void windowFollowsTheParametersRead()
    {
        rig::WindowRig r([](LineState& s) { s.faults.push_back(fault(QStringLiteral("crc:02/00:1"))); });
        const QRect topButtons[] = {r.w().registerButton()->geometry(), r.w().portSettingsButton()->geometry(),
                                    r.w().accessLevelButton()->geometry()};
        r.openWithPassword(false);

        r.w().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&r.w()));
        QTest::keyClick(&r.w(), Qt::Key_F12);
        ExchangeLogWindow* w = r.w().exchangeLogWindow();
        QVERIFY(w->isVisible());
        QCOMPARE(r.w().exchangeLogButton()->parentWidget(), r.w().topBar());
        QVERIFY(!r.w().exchangeLogButton()->geometry().intersects(topButtons[2]));
        QCOMPARE(r.w().registerButton()->geometry(), topButtons[0]);
        QCOMPARE(r.w().portSettingsButton()->geometry(), topButtons[1]);

        const int before = r.w().exchangeLog().size();
        r.w().navButton(MainWindow::NavParameters)->click();
        QVERIFY(r.w().exchangeLog().size() > before);
        QTRY_COMPARE_WITH_TIMEOUT(w->model()->rowCount(), r.w().exchangeLog().size(), 2000);

        QString bad;
        for (int i = 0; i < r.w().exchangeLog().size(); ++i)
            if (r.w().exchangeLog().at(i).event == LineEvent::BadCrc)
                bad = r.w().exchangeLog().at(i).meaning;
        QVERIFY2(bad.startsWith(QStringLiteral("Ответ 02/00 Чтение идентификатора")), qPrintable(bad));

        const QString path = w->save();
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(r.w().files().folders().journals()).absoluteFilePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString saved = QString::fromUtf8(file.readAll());
        QVERIFY(saved.contains(QStringLiteral("пароль ********")));
        QVERIFY(!saved.contains(QStringLiteral("11111111")));

        // F12 again, with the log in front, puts it away.
        w->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(w->isActiveWindow(), 2000);
        QTest::keyClick(w, Qt::Key_F12);
        QVERIFY(!w->isVisible());
    }

    // The log is a window of its own that assistive technology announces
    // as one, titled by its name; the button always brings it up and to
    // the front, and only F12 puts it away.
    void logIsAWindowTheButtonShows()
    {
        rig::WindowRig r;
        ExchangeLogWindow* w = r.w().exchangeLogWindow();
        QVERIFY(w->isWindow());
        QVERIFY(qobject_cast<QDialog*>(w));
        QVERIFY(!w->isModal());
        QCOMPARE(w->windowTitle(), ExchangeLogText::Title);
        QCOMPARE(w->accessibleName(), ExchangeLogText::Title);
        QCOMPARE(r.w().exchangeLogButton()->text(), ExchangeLogText::Title);

        r.w().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&r.w()));
        for (int press = 0; press < 2; ++press) {
            r.w().exchangeLogButton()->click();
            QVERIFY(w->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(w->isActiveWindow(), 2000);
        }
        // Behind the main window: the button raises it again.
        r.w().activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(r.w().isActiveWindow(), 2000);
        r.w().exchangeLogButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w->isActiveWindow(), 2000);
        // F12 in front puts it away, F12 again brings it back.
        QTest::keyClick(w, Qt::Key_F12);
        QVERIFY(!w->isVisible());
        QTest::keyClick(&r.w(), Qt::Key_F12);
        QVERIFY(w->isVisible());
    }

    // Without the pages' decoders the log still reads the protocol's own
    // encodings and tells a payload it cannot read by its size; the
    // decoders come from above the link.
    void pagePayloadsNeedTheirDecoders()
    {
        ExchangeLog bare;
        const Address a = addressFromNumber(101);
        const QByteArray energies = QByteArray::fromHex("01") + QByteArray::fromHex("56341200");
        bare.record(LineEvent::Reply, ReplyFrame::make(a, 0, Cmd::ReadEnergies, energies));
        bare.record(LineEvent::Reply, ReplyFrame::make(a, 0, Cmd::ReadSubscriber, le32(12345678)));
        QVERIFY2(bare.at(0).meaning.endsWith(QStringLiteral("получен: 5 байт данных")), qPrintable(bare.at(0).meaning));
        QVERIFY(bare.at(1).meaning.endsWith(QStringLiteral("получен: абонентский номер 12345678")));

        ExchangeLog decoded;
        installPageDecoders(decoded);
        decoded.record(LineEvent::Reply, ReplyFrame::make(a, 0, Cmd::ReadEnergies, energies));
        QVERIFY2(decoded.at(0).meaning.endsWith(QStringLiteral("получен: T0 1234.56 кВт·ч")),
                 qPrintable(decoded.at(0).meaning));
        // A payload the decoder cannot read falls back to its size.
        decoded.record(LineEvent::Reply, ReplyFrame::make(a, 0, Cmd::ReadIdentity, QByteArray(3, '\0')));
        QVERIFY2(decoded.at(1).meaning.endsWith(QStringLiteral("получен: 3 байт данных")), qPrintable(decoded.at(1).meaning));
    }
};

QTEST_MAIN(TestExchangeLog)
#include "tst_exchange_log.moc"
