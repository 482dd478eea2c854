// Changing the subscriber number, the network address and the meter password:
// the payloads, the exchanges against a simulated meter (including the
// session's idle re-open after an address or password change), and the
// identifier dialog driven through the main window in virtual time.
#include "link/address_text.h"
#include "parameters/identifier_ops.h"
#include "fault_text.h"

#include "link/meter_link.h"
#include "widgets/field_flash.h"
#include "widgets/lamp_button.h"
#include "widgets/secret_field.h"
#include "register/meter_register.h"
#include "session/password_exchange.h"
#include "window_rig.h"

#include <QAction>

using namespace solvex;
using namespace solvex::sim;
using namespace rig;

// Registers IdentifierPurpose with Qt's meta-type system so writesOnTheLine and
// changeThroughTheDialog can hold it in a QTest data column; typedAddresses keeps it as int in its
// table instead and casts it back.
Q_DECLARE_METATYPE(solvex::IdentifierPurpose)

namespace {

// The lamp colour changeThroughTheDialog expects on the identifier button while the dialog is
// open.
const QColor kLampRed(0xFF, 0x00, 0x00);
// The lamp colour the same test expects on the button once the write has gone through and the
// dialog has closed.
const QColor kFuchsia(0xFF, 0x00, 0xFF);

using testsupport::fault;

// One meter A on a line with a link, without the window.
struct LinkRig {
    // Builds each piece on the one before it: the bus over the preset state of meter "a" with its
    // clock, then the line over the bus, then the link over the opened line. The link is pointed
    // at meter A's address, so every request the tests send names that meter.
    LinkRig()
    {
        auto state = presetLine(QStringLiteral("a"), kMeterClock);
        bus = std::make_unique<SimBus>(*state);
        line = std::make_unique<SimLine>(*bus);
        line->open();
        link = std::make_unique<MeterLink>(*line);
        link->setCurrentAddress(addressFromNumber(kAddressA));
    }
    // Opens a password session with meter A's password and fails the check if the meter does not
    // accept it. It then sets on the link access level 1, meter A's factory number and a
    // 180-second idle close; sessionSurvivesAddressAndPasswordChange sleeps 200 s, past those 180,
    // to see that session closed.
    void openSession()
    {
        QVERIFY(sendOpenSession(*link, kPasswordA.toULongLong()).accepted);
        link->setAccessLevel(1);
        link->setSessionFactoryNumber(kFactoryA);
        link->setAutoCloseSeconds(180);
    }
    // The state of meter A as the simulation holds it, read after a call to see what the meter
    // actually stored.
    MeterState& meter() { return bus->meters().front().state(); }
    // The frame of the most recent request the bus heard; callers use it right after a write, so
    // at least one request exists.
    const QByteArray& lastFrame() const { return bus->requests().back().frame; }
    // Receives the link's status text through statusSink in writesOnTheLine, where it is compared
    // with the expected exchange-panel message.
    QString panel2;

    // Declared bus, line, link, so destruction runs link first, then line, then bus: the reverse
    // of the order in which each was built on the one before.
    std::unique_ptr<SimBus> bus;
    std::unique_ptr<SimLine> line;
    std::unique_ptr<MeterLink> link;
};

}  // namespace

// Qt Test cases for the identifier changes; each *_data slot fills a table, and QTest runs the
// slot of the same name once for each of its rows.
class TestIdentifiers : public QObject {
    Q_OBJECT
private slots:
    void payloads_data();
    void payloads();
    void typedValues_data();
    void typedValues();
    void typedAddresses_data();
    void typedAddresses();
    void writesOnTheLine_data();
    void writesOnTheLine();
    void sessionSurvivesAddressAndPasswordChange();
    void changeThroughTheDialog_data();
    void changeThroughTheDialog();
    void refusalAndCancelChangeNothing();
    void addressNeedsTheFactoryNumber();
    void secondPasswordChangeSendsTheNewOneAsCurrent();
    void passwordMaskedUntilRevealed();
};

void TestIdentifiers::payloads_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("expected");
    // Numbers are stored low byte first in eight bytes: 12345678 is 0xBC614E, so the payload is 4E
    // 61 BC followed by five zero bytes.
    QTest::newRow("subscriber 12345678") << subscriberPayload(12345678) << QByteArray::fromHex("4E61BC0000000000");
    QTest::newRow("subscriber 99999999") << subscriberPayload(99999999) << QByteArray::fromHex("FFE0F50500000000");
    QTest::newRow("subscriber 0") << subscriberPayload(0) << QByteArray(8, '\0');
    // The factory number comes first: 1000 becomes E8 03 00 00 and address 5 becomes 05 00 00 00,
    // so the factory number fills bytes 0 to 3 and the address fills bytes 4 to 7.
    QTest::newRow("address 5, factory 1000") << addressByFactoryPayload(1000, 5)
                                             << QByteArray::fromHex("E803000005000000");
    // The same layout with larger values: factory 20210001 is 0x01346151, giving 51 61 34 01, and
    // address 12345678 gives 4E 61 BC 00.
    QTest::newRow("address 12345678, factory 20210001")
        << addressByFactoryPayload(20210001, 12345678) << QByteArray::fromHex("516134014E61BC00");
    // A password payload is sixteen bytes: the current password in the first eight and the new one
    // in the last eight, each laid out like a subscriber number.
    QTest::newRow("password 11111111 to 22222222")
        << passwordChangePayload(11111111, 22222222)
        << QByteArray::fromHex("C78AA90000000000" "8E15530100000000");
    QTest::newRow("password 0 to 99999999")
        << passwordChangePayload(0, 99999999) << QByteArray::fromHex("0000000000000000" "FFE0F50500000000");
}

void TestIdentifiers::payloads()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, expected);
    // Compares spaced upper-case hex rather than raw bytes, so a failing row prints both payloads
    // in a readable form.
    QCOMPARE(payload.toHex(' ').toUpper(), expected.toHex(' ').toUpper());
}

// Rows for parseIdentifier: up to eight decimal digits, with leading zeros allowed; empty, longer,
// signed or blank-containing text is refused.
void TestIdentifiers::typedValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<uint>("value");
    QTest::newRow("eight digits") << "99999999" << true << 99999999u;
    QTest::newRow("leading zeros") << "00000042" << true << 42u;
    QTest::newRow("zero") << "0" << true << 0u;
    QTest::newRow("empty") << "" << false << 0u;
    QTest::newRow("nine digits") << "123456789" << false << 0u;
    QTest::newRow("sign") << "-5" << false << 0u;
    QTest::newRow("blank inside") << "12 34" << false << 0u;
}

void TestIdentifiers::typedValues()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(uint, value);
    const auto parsed = parseIdentifier(text);
    QCOMPARE(parsed.has_value(), valid);
    // The value is checked only for accepted text, since a refused parse has none; the 0 in
    // refused rows is never read.
    if (valid)
        QCOMPARE(*parsed, value);
}

// Rows for parseTypedIdentifier, whose limits depend on the purpose: an address may take the whole
// 32-bit unsigned range 0..4294967295, and a subscriber number may have nine digits, while a
// password keeps the eight-digit limit seen in typedValues.
void TestIdentifiers::typedAddresses_data()
{
    QTest::addColumn<int>("purpose");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<uint>("value");
    QTest::addColumn<QString>("refusal");
    const int address = int(IdentifierPurpose::Address);
    const int subscriber = int(IdentifierPurpose::Subscriber);
    const int password = int(IdentifierPurpose::Password);
    QTest::newRow("address, largest") << address << "4294967295" << true << 4294967295u << QString();
    // 4294967296 is 2^32, one past the largest address, and is refused with the
    // AddressText::AddressTooLarge text.
    QTest::newRow("address, one above") << address << "4294967296" << false << 0u << AddressText::AddressTooLarge;
    QTest::newRow("address, 11 digits") << address << "99999999999" << false << 0u << AddressText::AddressTooLarge;
    QTest::newRow("address, leading zeros") << address << "000000000042" << true << 42u << QString();
    QTest::newRow("address, zero") << address << "0" << true << 0u << QString();
    // Empty text is refused with an empty refusal text, unlike a number that is too large.
    QTest::newRow("address, empty") << address << "" << false << 0u << QString();
    QTest::newRow("subscriber, nine digits") << subscriber << "123456789" << true << 123456789u << QString();
    QTest::newRow("subscriber, above") << subscriber << "5000000000" << false << 0u
                                       << IdentifierText::SubscriberTooLarge;
    // Nine digits are refused for a password with no refusal text, whereas a subscriber number of
    // the same length is accepted.
    QTest::newRow("password, nine digits") << password << "123456789" << false << 0u << QString();
}

void TestIdentifiers::typedAddresses()
{
    QFETCH(int, purpose);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(uint, value);
    QFETCH(QString, refusal);
    const TypedIdentifier typed = parseTypedIdentifier(IdentifierPurpose(purpose), text);
    QCOMPARE(typed.value.has_value(), valid);
    if (valid)
        QCOMPARE(*typed.value, value);
    // The refusal is compared on every row, so an accepted value must come with an empty refusal
    // text.
    QCOMPARE(typed.refusal, refusal);
}

// Each identifier gets four rows, one clean exchange and three faults on its own command. Two more
// rows cover the identifiers that need a session, so there are fourteen rows in all.
void TestIdentifiers::writesOnTheLine_data()
{
    QTest::addColumn<IdentifierPurpose>("purpose");
    QTest::addColumn<bool>("session");
    QTest::addColumn<QString>("faultText");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("panel2");

    // The expected exchange-panel texts, each including the trailing space that the comparison at
    // the end requires.
    const QString ok = QStringLiteral("Ошибок нет ");
    const QString denied = QStringLiteral("Недостаточный уровень доступа ");
    const QString silent = QStringLiteral("Счетчик НЕ отвечает! ");
    for (auto [purpose, name, command] :
         {std::tuple{IdentifierPurpose::Subscriber, "subscriber", "05/01"},
          std::tuple{IdentifierPurpose::Address, "address", "03/10"},
          std::tuple{IdentifierPurpose::Password, "password", "05/02"}}) {
        const QString cmd = QString::fromLatin1(command);
        // A clean write returns true and leaves the no-errors text in the panel.
        QTest::addRow("%s written", name) << purpose << true << QString() << true << ok;
        QTest::addRow("%s silent", name) << purpose << true << "silence:" + cmd << false << silent;
        QTest::addRow("%s with a bad checksum", name) << purpose << true << "crc:" + cmd + ":-1" << false
                                                      << QStringLiteral("Ошибка CRC! ");
        QTest::addRow("%s status 2", name) << purpose << true << "status:" + cmd + ":1:2" << false
                                           << QStringLiteral("Недопустимый параметр команды ");
    }
    // The meter refuses changes outside a password session; the address is
    // set by factory number and needs none.
    QTest::newRow("subscriber without session") << IdentifierPurpose::Subscriber << false << QString() << false << denied;
    QTest::newRow("password without session") << IdentifierPurpose::Password << false << QString() << false << denied;
}

void TestIdentifiers::writesOnTheLine()
{
    QFETCH(IdentifierPurpose, purpose);
    QFETCH(bool, session);
    QFETCH(QString, faultText);
    QFETCH(bool, written);
    QFETCH(QString, panel2);

    // A fresh rig for each row, so no fault or meter state carries over from another row.
    LinkRig r;
    if (session)
        r.openSession();
    // The sink writes into r.panel2, which outlives every call made below.
    r.link->statusSink = [&r](const QString& text) { r.panel2 = text; };
    // An empty fault text means a clean line; otherwise the fault is parsed by testsupport::fault
    // and placed on the bus before the write.
    if (!faultText.isEmpty())
        r.bus->addFault(fault(faultText));
    // A copy taken before the write, so a change the meter refuses can be checked against its
    // unchanged values.
    const MeterState before = r.meter();

    // A meter in a session carries the write out even when its reply is
    // lost or spoilt on the way back; the tool then reports no success.
    const bool meterChanged = session;
    bool ok = false;
    // Each branch checks the frame the helper sent, then the value the meter stored; in the
    // subscriber case byte 4 of the frame is left out of the comparison.
    switch (purpose) {
    case IdentifierPurpose::Subscriber:
        ok = writeSubscriberNumber(*r.link, 87654321);
        QCOMPARE(r.lastFrame().left(4), QByteArray::fromHex("65000000"));
        QCOMPARE(r.lastFrame().mid(5, 3), QByteArray::fromHex("800501"));
        QCOMPARE(r.meter().subscriberNumber, meterChanged ? 87654321u : before.subscriberNumber);
        break;
    case IdentifierPurpose::Address:
        ok = changeNetworkAddress(*r.link, kFactoryA, 5);
        // To every meter, naming this one by its factory number.
        QCOMPARE(r.lastFrame().left(8), QByteArray::fromHex("0000000008800310"));
        QCOMPARE(r.lastFrame().mid(8, 8), addressByFactoryPayload(kFactoryA, 5));
        // Only the loop rows reach this branch, and all of them have a session, so the meter takes
        // address 5 even when its reply is lost or spoilt.
        QCOMPARE(addressNumber(r.meter().address), meterChanged ? 5u : kAddressA);
        // The link follows the address only when the meter confirmed it.
        QCOMPARE(addressNumber(r.link->currentAddress()), written ? 5u : kAddressA);
        break;
    case IdentifierPurpose::Password:
        ok = changeMeterPassword(*r.link, 11111111, 22222222);
        QCOMPARE(r.lastFrame().mid(4, 4), QByteArray::fromHex("10800502"));
        // Bytes 8 to 23 of the frame are exactly the sixteen-byte payload checked in payloads.
        QCOMPARE(r.lastFrame().mid(8, 16), passwordChangePayload(11111111, 22222222));
        QCOMPARE(r.meter().password, meterChanged ? 22222222u : before.password);
        break;
    }
    // The result is what the helper returned, not what the meter stored, which is why the fault
    // rows expect false together with a changed meter.
    QCOMPARE(ok, written);
    QCOMPARE(r.panel2, panel2);
}

void TestIdentifiers::sessionSurvivesAddressAndPasswordChange()
{
    // After both changes the meter answers only at its new address and opens
    // its session only with the new password: the next request and the idle
    // re-open must use both.
    LinkRig r;
    r.openSession();
    // The address changes first, so the password change that follows is already sent to address 5.
    QVERIFY(changeNetworkAddress(*r.link, kFactoryA, 5));
    QVERIFY(changeMeterPassword(*r.link, 11111111, 22222222));
    QCOMPARE(r.meter().password, 22222222u);
    // The link keeps the open-session request it resends after an idle close; it must already name
    // address 5 and carry 22222222 before that close happens.
    QCOMPARE(r.link->savedOpenSessionRequest(),
             (RequestFrame{addressFromNumber(5), Cmd::OpenSession, openSessionPayload(22222222)}.bytes()));

    // A write in the still-open session, sent to the new address before any idle close.
    QVERIFY(writeSubscriberNumber(*r.link, 1));
    QCOMPARE(r.meter().subscriberNumber, 1u);

    // The meter closes the idle session; the next write re-opens it first.
    r.line->sleepMs(200 * 1000);
    // A request count taken here, so the re-open exchange before the next write shows up in the
    // difference.
    const int before = r.bus->requestsSeen();
    QVERIFY(writeSubscriberNumber(*r.link, 2));
    QCOMPARE(r.meter().subscriberNumber, 2u);
    QVERIFY(r.bus->requestsSeen() >= before + 3);  // factory number, open session, the write
}

// One row per identifier. Each row holds the dialog caption, the value the dialog starts with, the
// text typed, the text the page and register then show, the register column and the one command
// expected on the line.
void TestIdentifiers::changeThroughTheDialog_data()
{
    QTest::addColumn<IdentifierPurpose>("purpose");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("startValue");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("command");

    // Typed 00000777 is shown as 777: the value passes through a number, so its leading zeros are
    // dropped.
    QTest::newRow("subscriber") << IdentifierPurpose::Subscriber << "  Запись абонентского номера"
                                << QString::number(kSubscriberA) << "00000777" << "777"
                                << int(MeterRegister::SubscriberNumber) << "05/01";
    QTest::newRow("address") << IdentifierPurpose::Address << "    Запись сетевого адреса"
                             << QString::number(kAddressA) << "5" << "5"
                             << int(MeterRegister::NetworkAddress) << "03/10";
    // The password row starts from kPasswordA, which is already text, where the other rows turn a
    // number into text.
    QTest::newRow("password") << IdentifierPurpose::Password << " Изменение пароля счетчика" << kPasswordA
                              << "22222222" << "22222222" << int(MeterRegister::Password) << "05/02";
}

void TestIdentifiers::changeThroughTheDialog()
{
    QFETCH(IdentifierPurpose, purpose);
    QFETCH(QString, caption);
    QFETCH(QString, startValue);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, column);
    QFETCH(QString, command);

    WindowRig r;
    // record=true gives meter A a register row, which the column check below reads.
    r.openWithPassword(/*record=*/true);
    // Another meter's row, which no change may touch.
    MeterRecord other;
    other.factoryNumber = QStringLiteral("555");
    other.subscriberNumber = QStringLiteral("1");
    other.networkAddress = QStringLiteral("2");
    other.password = QStringLiteral("3");
    // A row under another factory number, compared after the change to show that the write touched
    // only meter A's row.
    r.files->meterRegister().WrFileTable(other);
    const QStringList otherBefore = *r.files->meterRegister().rowOf(QStringLiteral("555"));

    ParametersPage* par = r.page();
    LampButton* button = par->findChild<LampButton*>(identifierButtonName(purpose));
    QVERIFY(button);
    QLineEdit* pageField = purpose == IdentifierPurpose::Subscriber ? par->subscriberEdit()
                           : purpose == IdentifierPurpose::Address  ? par->networkAddressEdit()
                                                                    : par->passwordEdit();
    const int heardBefore = r.heard();

    QString seenCaption, seenValue, seenName;
    QColor lampWhileOpen, fieldAfterWrite;
    // Starts true, so the !closeBox check passes only if the dialog was actually seen without a
    // close button.
    bool closeBox = true;
    ModalScript script;
    // First step, on opening: records the caption, start value, accessible name, lamp colour and
    // close-button flag. It then types the value and queues the click, so the write runs after
    // this step returns.
    script.then(on<AbonentDialog>([&](AbonentDialog* d) {
        seenCaption = d->windowTitle();
        seenValue = d->valueField()->text();
        seenName = d->valueField()->accessibleName();
        lampWhileOpen = button->lampColor();
        closeBox = d->windowFlags().testFlag(Qt::WindowCloseButtonHint);
        d->valueField()->setText(typed);
        queuedClick(d->writeButton());
    }));
    // Second step, after the write: takes the value field's flash colour before the dialog closes
    // itself.
    script.then(on<AbonentDialog>([&](AbonentDialog* d) { fieldAfterWrite = backgroundOf(d->valueField()); }));
    button->click();  // returns when the dialog has closed by itself
    QVERIFY(script.done());
    QVERIFY(script.unexpected.isEmpty());

    // The main window keeps the dialog object after it closes, which lets its object name and
    // written flag be checked here.
    QCOMPARE(r.w().abonentDialog()->objectName(), QStringLiteral("Abonent"));
    QCOMPARE(seenCaption, caption);
    QCOMPARE(seenValue, startValue);
    QVERIFY(!seenName.isEmpty());
    QVERIFY(!closeBox);
    QCOMPARE(lampWhileOpen, kLampRed);
    QCOMPARE(button->lampColor(), kFuchsia);
    QCOMPARE(fieldAfterWrite, FlashColour::Lime);
    QVERIFY(r.w().abonentDialog()->written(purpose));

    // One write went out, and the main window shows the new value.
    QCOMPARE(r.commands(heardBefore), QStringList{command});
    QCOMPARE(pageField->text(), shown);
    // The register row is found by meter A's factory number, and the new value sits in the column
    // for this purpose.
    QCOMPARE(r.files->meterRegister().rowOf(QString::number(kFactoryA))->at(column), shown);
    QCOMPARE(*r.files->meterRegister().rowOf(QStringLiteral("555")), otherBefore);

    const MeterState& meter = r.meter().state();
    switch (purpose) {
    case IdentifierPurpose::Subscriber:
        QCOMPARE(meter.subscriberNumber, 777u);
        break;
    case IdentifierPurpose::Address:
        QCOMPARE(addressNumber(meter.address), 5u);
        break;
    case IdentifierPurpose::Password:
        QCOMPARE(meter.password, 22222222u);
        // For a password, the session's shown password follows the change as well.
        QCOMPARE(r.w().session().shownPassword(), shown);
        break;
    }

    // The meter still answers: the parameters read shows what it now has.
    r.w().navButton(MainWindow::NavParameters)->click();
    QCOMPARE(r.w().currentPage(), int(MainWindow::PagePar));
    QCOMPARE(pageField->text(), shown);
}

void TestIdentifiers::refusalAndCancelChangeNothing()
{
    WindowRig r;
    r.openWithPassword(/*record=*/true);
    ParametersPage* par = r.page();
    // The whole row joined with '|' as one snapshot, so before and after can be compared in a
    // single comparison.
    const QString row0 = r.files->meterRegister().rowOf(QString::number(kFactoryA))->join(QLatin1Char('|'));

    // First opening: the meter refuses (status 4), the field turns red and
    // the dialog stays for another try; then "Отмена".
    r.bus->addFault(fault(QStringLiteral("status:05/01:1:4")));
    bool stillOpen = false;
    QColor refusedColour;
    QString panel2;
    {
        ModalScript script;
        script.then(on<AbonentDialog>([](AbonentDialog* d) {
            d->valueField()->setText(QStringLiteral("42"));
            queuedClick(d->writeButton());
        }));
        script.then(on<AbonentDialog>([&](AbonentDialog* d) {
            // Still visible after the refused write: a refusal keeps the dialog open, and this
            // step then cancels it.
            stillOpen = d->isVisible();
            refusedColour = backgroundOf(d->valueField());
            panel2 = r.panel(MainWindow::PanelExchange);
            queuedClick(d->cancelButton());
        }));
        par->changeSubscriberButton()->click();
        QVERIFY(script.done());
    }
    QVERIFY(stillOpen);
    QCOMPARE(refusedColour, FlashColour::Red);
    QCOMPARE(panel2, QStringLiteral("Недостаточный уровень доступа "));
    QVERIFY(!r.w().abonentDialog()->written(IdentifierPurpose::Subscriber));
    QCOMPARE(par->subscriberEdit()->text(), QString::number(kSubscriberA));
    // Cancelling after a refusal leaves the register row exactly as it was.
    QCOMPARE(r.files->meterRegister().rowOf(QString::number(kFactoryA))->join(QLatin1Char('|')), row0);

    // Second opening: written.
    {
        ModalScript script;
        script.then(on<AbonentDialog>([](AbonentDialog* d) {
            d->valueField()->setText(QStringLiteral("42"));
            queuedClick(d->writeButton());
        }));
        // This opening writes 42 successfully, so the injected fault affected only the first
        // write.
        par->changeSubscriberButton()->click();
        QVERIFY(script.done());
    }
    QCOMPARE(par->subscriberEdit()->text(), QStringLiteral("42"));

    // Third opening: another value typed, then "Отмена": nothing sent, the
    // window and the register keep the value written before.
    const int heard = r.heard();
    QString startValue;
    {
        ModalScript script;
        script.then(on<AbonentDialog>([&](AbonentDialog* d) {
            // The dialog opens with 42, the value last written, not the value read at the start.
            startValue = d->valueField()->text();
            d->valueField()->setText(QStringLiteral("43"));
            queuedClick(d->cancelButton());
        }));
        par->changeSubscriberButton()->click();
        QVERIFY(script.done());
    }
    QCOMPARE(startValue, QStringLiteral("42"));
    QCOMPARE(r.heard(), heard);
    QVERIFY(!r.w().abonentDialog()->written(IdentifierPurpose::Subscriber));
    QCOMPARE(par->subscriberEdit()->text(), QStringLiteral("42"));
    QCOMPARE(r.files->meterRegister().rowOf(QString::number(kFactoryA))->at(MeterRegister::SubscriberNumber),
             QStringLiteral("42"));
    // The row now differs from the first snapshot, so the register really stored 42 from the
    // second opening.
    QVERIFY(row0 != r.files->meterRegister().rowOf(QString::number(kFactoryA))->join(QLatin1Char('|')));
}

void TestIdentifiers::addressNeedsTheFactoryNumber()
{
    // The factory number went unanswered during the read: the address write
    // cannot name the meter, and factory number 0 would address every meter
    // on the line. Nothing is sent; the dialog stays and says why.
    WindowRig r([](LineState& line) { line.faults.push_back(fault(QStringLiteral("silence:06/00"))); });
    r.openWithPassword(/*record=*/false);
    // The read leaves ESBPosEdit6 empty.
    QVERIFY(r.page()->ESBPosEdit6()->text().isEmpty());
    const int heard = r.heard();
    QColor colour;
    QString panel2;
    ModalScript script;
    script.then(on<AbonentDialog>([](AbonentDialog* d) {
        d->valueField()->setText(QStringLiteral("5"));
        queuedClick(d->writeButton());
    }));
    script.then(on<AbonentDialog>([&](AbonentDialog* d) {
        colour = backgroundOf(d->valueField());
        panel2 = r.panel(MainWindow::PanelExchange);
        queuedClick(d->cancelButton());
    }));
    r.page()->changeAddressButton()->click();
    QVERIFY(script.done());
    // Not a single request went out for the address write.
    QCOMPARE(r.heard(), heard);
    QCOMPARE(colour, FlashColour::Red);
    QCOMPARE(panel2, IdentifierText::FactoryUnknown);
    // The page keeps meter A's old address.
    QCOMPARE(r.page()->networkAddressEdit()->text(), QString::number(kAddressA));
}

void TestIdentifiers::secondPasswordChangeSendsTheNewOneAsCurrent()
{
    WindowRig r;
    r.openWithPassword(/*record=*/false);
    // Opens the password dialog, types next and writes it; the dialog closes by itself after a
    // successful write, which ends the script.
    auto change = [&](const QString& next) {
        ModalScript script;
        script.then(on<AbonentDialog>([next](AbonentDialog* d) {
            d->valueField()->setText(next);
            queuedClick(d->writeButton());
        }));
        r.page()->changePasswordButton()->click();
        QVERIFY(script.done());
    };
    change(QStringLiteral("22222222"));
    // The second change must send 22222222, the password just set, as the current one.
    change(QStringLiteral("33333333"));

    // The last 05/02 frame carries 22222222 and then 33333333 in its sixteen payload bytes.
    QCOMPARE(r.lastFrame(QStringLiteral("05/02")).mid(8, 16), passwordChangePayload(22222222, 33333333));
    QCOMPARE(r.meter().state().password, 33333333u);
    QCOMPARE(r.page()->passwordText(), QStringLiteral("33333333"));
    // Recording was off: the register has no row of this meter.
    QVERIFY(!r.files->meterRegister().rowOf(QString::number(kFactoryA)));

    // The meter ends the idle session; the tool re-opens it with the new
    // password before the next change, which the meter then accepts.
    r.line->sleepMs(200 * 1000);
    change(QStringLiteral("44444444"));
    QCOMPARE(r.meter().state().password, 44444444u);
}

void TestIdentifiers::passwordMaskedUntilRevealed()
{
    WindowRig r;
    r.openWithPassword(/*record=*/false);
    QLineEdit* shown = r.page()->passwordEdit();
    // The page field holds meter A's password as plain text but masks it on screen.
    QCOMPARE(shown->text(), kPasswordA);
    QCOMPARE(shown->echoMode(), QLineEdit::Password);
    QAction* reveal = r.page()->revealPasswordAction();
    // The reveal action must exist, be checkable and have a label.
    QVERIFY(reveal && reveal->isCheckable() && !reveal->text().isEmpty());
    reveal->trigger();
    QCOMPARE(shown->echoMode(), QLineEdit::Normal);
    reveal->trigger();
    QCOMPARE(shown->echoMode(), QLineEdit::Password);
    // A revealed password is masked again when another one is shown.
    reveal->trigger();
    r.page()->setPasswordText(QStringLiteral("1"));
    QCOMPARE(shown->echoMode(), QLineEdit::Password);
    // Puts meter A's password back, so the dialogs below start from it.
    r.page()->setPasswordText(kPasswordA);

    // The dialog masks the password, and only the password.
    QMap<IdentifierPurpose, QPair<QLineEdit::EchoMode, bool>> seen;
    for (IdentifierPurpose p : {IdentifierPurpose::Password, IdentifierPurpose::Subscriber}) {
        ModalScript script;
        // p is captured by value, since each turn of the loop builds its own script.
        script.then(on<AbonentDialog>([&seen, p](AbonentDialog* d) {
            seen[p] = {d->valueField()->echoMode(), d->revealAction()->isVisible()};
            if (p == IdentifierPurpose::Password) {
                d->revealAction()->trigger();  // revealed on purpose in this opening only
            }
            queuedClick(d->cancelButton());
        }));
        // Opens the dialog directly through the main window rather than through a page button.
        r.w().ChangeIdentifier(p);
        QVERIFY(script.done());
    }
    QCOMPARE(seen[IdentifierPurpose::Password], qMakePair(QLineEdit::Password, true));
    QCOMPARE(seen[IdentifierPurpose::Subscriber], qMakePair(QLineEdit::Normal, false));
    ModalScript again;
    QLineEdit::EchoMode reopened = QLineEdit::Normal;
    // A third opening of the password dialog, after it was revealed in the first opening: it must
    // start masked again.
    again.then(on<AbonentDialog>([&](AbonentDialog* d) {
        reopened = d->valueField()->echoMode();
        queuedClick(d->cancelButton());
    }));
    r.w().ChangeIdentifier(IdentifierPurpose::Password);
    QCOMPARE(reopened, QLineEdit::Password);
}

QTEST_MAIN(TestIdentifiers)
#include "tst_identifiers.moc"
