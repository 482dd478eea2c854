// The service controls of the parameters page against a simulated meter in
// virtual time: the error reset with its two pictures, the seasonal clock
// change and season boxes with their lamps and captions, and a read-only
// session that offers none of the changes.
#include "parameters/service_ops.h"
#include "fault_text.h"

#include "widgets/lamp_button.h"
#include "widgets/round_indicator.h"
#include "session/session_ops.h"
#include "shell/ui/write_controls.h"
#include "window_rig.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>

using namespace solvex;
using namespace solvex::sim;
using namespace rig;

namespace {

const QColor kLime(0x00, 0xFF, 0x00);
const QColor kRed(0xFF, 0x00, 0x00);
const QColor kYellow(0xFF, 0xFF, 0x00);
const QColor kSkyBlue(0xA6, 0xCA, 0xF0);

using testsupport::fault;

bool tickShown(ParametersPage* p) { return !p->errorResetAcceptedPicture()->isHidden(); }
bool crossShown(ParametersPage* p) { return !p->errorResetRefusedPicture()->isHidden(); }

}  // namespace

class TestService : public QObject {
    Q_OBJECT
private slots:
    void errorReset_data();
    void errorReset();
    void errorResetPicturesAcrossSessions();
    void seasonBoxes_data();
    void seasonBoxes();
    void seasonSwitchRefused();
    void readOnlySessionOffersNoChanges();
};

void TestService::errorReset_data()
{
    QTest::addColumn<QStringList>("faults");  // one per press, "" for none
    QTest::addColumn<QList<bool>>("accepted");
    QTest::addColumn<QString>("panel2");
    QTest::newRow("accepted") << QStringList{""} << QList<bool>{true} << "Ошибок нет ";
    QTest::newRow("status 4") << QStringList{"status:03/05:1:4"} << QList<bool>{false}
                              << "Недостаточный уровень доступа ";
    QTest::newRow("no answer") << QStringList{"silence:03/05"} << QList<bool>{false} << "Счетчик НЕ отвечает! ";
    QTest::newRow("refused, then accepted") << QStringList{"status:03/05:1:4", ""} << QList<bool>{false, true}
                                            << "Ошибок нет ";
    QTest::newRow("accepted, then refused") << QStringList{"", "status:03/05:1:4"} << QList<bool>{true, false}
                                            << "Недостаточный уровень доступа ";
}

void TestService::errorReset()
{
    QFETCH(QStringList, faults);
    QFETCH(QList<bool>, accepted);
    QFETCH(QString, panel2);

    WindowRig r;
    r.openWithPassword();
    ParametersPage* par = r.page();
    QVERIFY(!par->errorResetGroup()->isHidden());
    QCOMPARE(par->errorResetGroup()->title(), QStringLiteral("Обнуление ошибок"));
    QCOMPARE(par->resetErrorsButton()->text(), QStringLiteral("Обнулить"));
    QVERIFY(!tickShown(par) && !crossShown(par));

    for (int i = 0; i < faults.size(); ++i) {
        r.bus->clearFaults();
        if (!faults[i].isEmpty())
            r.bus->addFault(fault(faults[i]));
        const int heard = r.heard();
        par->resetErrorsButton()->click();
        QCOMPARE(r.commands(heard).value(0), QStringLiteral("03/05"));
        // Only the picture of the last outcome.
        QCOMPARE(tickShown(par), accepted[i]);
        QCOMPARE(crossShown(par), !accepted[i]);
    }
    QCOMPARE(r.panel(MainWindow::PanelExchange), panel2);
}

void TestService::errorResetPicturesAcrossSessions()
{
    WindowRig r;
    r.openWithPassword();
    ParametersPage* par = r.page();
    par->resetErrorsButton()->click();
    QVERIFY(tickShown(par));

    // "Параметры" starts the page afresh.
    r.w().navButton(MainWindow::NavParameters)->click();
    QVERIFY(!tickShown(par) && !crossShown(par));

    // A new password session through "Уровень доступа": no picture.
    par->resetErrorsButton()->click();
    QVERIFY(tickShown(par));
    {
        ModalScript script;
        script.then(typePassword(kPasswordA));
        r.w().accessLevelButton()->click();
        QVERIFY(script.done());
    }
    QVERIFY(!tickShown(par) && !crossShown(par));
    QVERIFY(!par->errorResetGroup()->isHidden());

    // Read-only: the whole group is hidden.
    {
        ModalScript script;
        script.then(chooseReadOnly());
        r.w().accessLevelButton()->click();
        QVERIFY(script.done());
    }
    QVERIFY(par->errorResetGroup()->isHidden());
}

void TestService::seasonBoxes_data()
{
    QTest::addColumn<bool>("seasonBox");  // false: "Переход Зима/Лето", true: the season box
    QTest::addColumn<int>("flagsBefore");
    QTest::addColumn<int>("flagsAfter");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QColor>("lamp");

    QTest::newRow("seasonal change forbidden") << false << 0x01 << 0x00 << "Переход зима/лето запрещен" << kRed;
    QTest::newRow("seasonal change allowed") << false << 0x12 << 0x13 << "Переход зима/лето разрешен" << kLime;
    QTest::newRow("summer") << true << 0x01 << 0x03 << "Сезон Лето" << kYellow;
    QTest::newRow("winter") << true << 0x13 << 0x11 << "Сезон Зима" << kSkyBlue;
}

void TestService::seasonBoxes()
{
    QFETCH(bool, seasonBox);
    QFETCH(int, flagsBefore);
    QFETCH(int, flagsAfter);
    QFETCH(QString, caption);
    QFETCH(QColor, lamp);

    WindowRig r([flagsBefore](LineState& line) {
        line.meters.front().flags0 = std::uint8_t(flagsBefore);
        line.meters.front().flags1 = 0x5A;
    });
    r.openWithPassword();
    ParametersPage* par = r.page();
    QCheckBox* box = seasonBox ? par->seasonBox() : par->seasonChangeBox();
    RoundIndicator* indicator = seasonBox ? par->seasonIndicator() : par->seasonChangeIndicator();
    // Until the first change the seasonal box keeps its design caption.
    QCOMPARE(par->seasonChangeBox()->text(), QStringLiteral("Переход Зима/Лето"));

    const int heard = r.heard();
    box->click();
    // Flags read, then written back with only the one bit changed.
    QCOMPARE(r.commands(heard), (QStringList{"06/07", "05/06"}));
    QCOMPARE(r.lastFrame(QStringLiteral("05/06")).mid(8, 8),
             QByteArray::fromHex(QByteArray::number(flagsAfter, 16).rightJustified(2, '0') + "5A000000000000"));
    QCOMPARE(int(r.meter().state().flags0), flagsAfter);
    QCOMPARE(box->text(), caption);
    QCOMPARE(indicator->color(), lamp);
    QCOMPARE(box->isChecked(), bool(flagsAfter & (seasonBox ? 0x02 : 0x01)));

    // Reading the parameters again shows the state kept by the meter and
    // writes nothing.
    const int beforeRead = r.heard();
    r.w().navButton(MainWindow::NavParameters)->click();
    QVERIFY(!r.commands(beforeRead).contains(QStringLiteral("05/06")));
    QCOMPARE(box->isChecked(), bool(flagsAfter & (seasonBox ? 0x02 : 0x01)));
    QCOMPARE(indicator->color(), lamp);
    if (seasonBox)
        QCOMPARE(box->text(), caption);
}

void TestService::seasonSwitchRefused()
{
    WindowRig r;  // meter A: seasonal change allowed, winter
    r.openWithPassword();
    ParametersPage* par = r.page();

    // The meter's session has ended behind the tool's back: it refuses the
    // write. The box shows what the meter still has, and panel 2 tells why.
    QVERIFY(closeMeterSession(r.w().link()));
    par->seasonBox()->click();
    QCOMPARE(r.meter().state().flags0, std::uint8_t(0x01));
    QVERIFY(!par->seasonBox()->isChecked());
    QCOMPARE(par->seasonBox()->text(), QStringLiteral("Сезон Зима"));
    QCOMPARE(par->seasonIndicator()->color(), kSkyBlue);
    QCOMPARE(r.panel(MainWindow::PanelExchange), QStringLiteral("Недостаточный уровень доступа "));

    // A silent meter: the box goes back to where it was.
    r.bus->clearFaults();
    r.bus->addFault(fault(QStringLiteral("silence:06/07")));
    par->seasonChangeBox()->click();
    QVERIFY(par->seasonChangeBox()->isChecked());
    QCOMPARE(r.meter().state().flags0, std::uint8_t(0x01));
    QCOMPARE(r.panel(MainWindow::PanelExchange), QStringLiteral("Счетчик НЕ отвечает! "));
}

void TestService::readOnlySessionOffersNoChanges()
{
    WindowRig r;
    r.openReadOnly();
    ParametersPage* par = r.page();
    QCOMPARE(r.w().session().mode(), SessionMode::OpenReadOnly);
    for (QWidget* button : par->writeButtons())  // the four "Изменить"
        QVERIFY(button->isHidden());
    QVERIFY(par->passwordEdit()->isHidden());
    QVERIFY(par->passwordLabel()->isHidden());
    QVERIFY(par->errorResetGroup()->isHidden());
    QVERIFY(!par->seasonChangePanel()->isEnabled());
    QVERIFY(!par->seasonPanel()->isEnabled());
    QVERIFY(par->networkAddressEdit()->isReadOnly());
    // Numbers stay visible, the clock can be re-read.
    QVERIFY(!par->subscriberEdit()->isHidden());
    QVERIFY(!par->networkAddressEdit()->isHidden());
    QVERIFY(!par->refreshClockButton()->isHidden());

    // A password session through "Уровень доступа" offers them again.
    ModalScript script;
    script.then(typePassword(kPasswordA));
    r.w().accessLevelButton()->click();
    QVERIFY(script.done());
    for (QWidget* button : par->writeButtons())
        QVERIFY(!button->isHidden());
    QVERIFY(!par->networkAddressEdit()->isReadOnly());
    QVERIFY(par->seasonPanel()->isEnabled());
}

QTEST_MAIN(TestService)
#include "tst_service.moc"
