// The parameters page: showing a read, the flag boxes set without their
// click reactions, the repeat trace, the read-only switch and naming.
#include "widgets/lamp_button.h"
#include "parameters/ui/parameters_page.h"
#include "widgets/round_indicator.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace solvex;

namespace {

// Fills every field the page shows, so one showIdentity call sets each of them.
MeterIdentity fullIdentity()
{
    MeterIdentity id;
    // Little-endian 0x075BCD15, which the page shows as 123456789.
    id.address = Address{0x15, 0xCD, 0x5B, 0x07};
    id.firmware = QStringLiteral("1.11.1.1");
    id.maxFrameLength = 128;
    // The order is auto-close seconds, byte gap, answer pause, matching the three edits checked
    // below.
    id.timing = ExchangeTiming{180, 10, 100};
    id.factoryNumber = 4000123;
    id.subscriberNumber = 12345678;
    ClockReading clock;
    clock.timeText = QStringLiteral("14:30:45");
    clock.dateText = QStringLiteral("12.12.2026 (Пт)");
    clock.timeValid = true;
    // A preset difference that the page has to copy as it is, including the leading space.
    clock.difference = QStringLiteral(" - 00:00:02");
    id.clock = clock;
    id.manufactureDate = QStringLiteral("05.03.2014");
    id.initiationDate = QStringLiteral("06.03.2014");
    id.meterConstant = 3200;
    // Byte 0 is 0x03, both bits set, so the season-change box is checked.
    id.flags = MeterFlags{0x03, 0x00};
    return id;
}

}  // namespace

class TestParametersPage : public QObject {
    Q_OBJECT
private slots:
    void showsEveryField();
    void missingValuesShowEmpty();
    void equalClockKeepsDifferenceField();
    void flagsSetWithoutClickReactions_data();
    void flagsSetWithoutClickReactions();
    void repeatTraceSurvivesLaterSteps();
    void readOnlySwitch();
    void fieldsNamedByTheirLabels();
    void captionsAsTheToolShowsThem();
};

void TestParametersPage::showsEveryField()
{
    ParametersPage page;
    page.showIdentity(fullIdentity());
    QCOMPARE(page.networkAddressEdit()->text(), QStringLiteral("123456789"));
    QCOMPARE(page.Edit8()->text(), QStringLiteral("1.11.1.1"));
    QCOMPARE(page.autoCloseEdit()->text(), QStringLiteral("180"));
    QCOMPARE(page.byteGapEdit()->text(), QStringLiteral("10"));
    QCOMPARE(page.answerPauseEdit()->text(), QStringLiteral("100"));
    QCOMPARE(page.ESBPosEdit6()->text(), QStringLiteral("4000123"));
    QCOMPARE(page.subscriberEdit()->text(), QStringLiteral("12345678"));
    QCOMPARE(page.meterTimeEdit()->text(), QStringLiteral("14:30:45"));
    QCOMPARE(page.meterDateEdit()->text(), QStringLiteral("12.12.2026 (Пт)"));
    QCOMPARE(page.clockDifferenceEdit()->text(), QStringLiteral(" - 00:00:02"));
    QCOMPARE(page.manufactureDateEdit()->text(), QStringLiteral("05.03.2014"));
    QCOMPARE(page.initiationDateEdit()->text(), QStringLiteral("06.03.2014"));
    QCOMPARE(page.meterConstantEdit()->text(), QStringLiteral("3200"));
    QVERIFY(page.seasonChangeBox()->isChecked());

    // Updating only the factory number rewrites that field alone.
    page.showFactoryNumber(77);
    QCOMPARE(page.ESBPosEdit6()->text(), QStringLiteral("77"));
}

void TestParametersPage::missingValuesShowEmpty()
{
    // A second read whose steps got no reply must not leave the first read's
    // values looking like readings.
    ParametersPage page;
    page.showIdentity(fullIdentity());
    MeterIdentity empty;
    // The address alone is filled; every other optional or string stays empty.
    empty.address = Address{1, 0, 0, 0};
    page.showIdentity(empty);
    QCOMPARE(page.networkAddressEdit()->text(), QStringLiteral("1"));
    // Each field's accessible name is the failure message, so a failing field is named.
    for (QLineEdit* field : {page.Edit8(), page.autoCloseEdit(), page.byteGapEdit(),
                             page.answerPauseEdit(), page.ESBPosEdit6(), page.subscriberEdit(),
                             page.meterTimeEdit(), page.meterDateEdit(),
                             page.clockDifferenceEdit(), page.manufactureDateEdit(),
                             page.initiationDateEdit(), page.meterConstantEdit()})
        QVERIFY2(field->text().isEmpty(), qPrintable(field->accessibleName()));
    // Flags without a reading: the lamps no longer claim a state.
    QCOMPARE(page.seasonChangeIndicator()->color(), QColor(0xC0, 0xC0, 0xC0));
    // Grey replaces the lime or yellow left by the first read.
    QCOMPARE(page.seasonIndicator()->color(), QColor(0xC0, 0xC0, 0xC0));
}

void TestParametersPage::equalClockKeepsDifferenceField()
{
    ParametersPage page;
    // The field is pre-filled so a kept value can be told apart from a cleared one.
    page.clockDifferenceEdit()->setText(QStringLiteral(" + 00:00:03"));
    ClockReading same;
    // The " 0" ending and the unset difference are what an equal-time comparison produces.
    same.timeText = QStringLiteral("10:00:00 0");
    same.dateText = QStringLiteral("01.01.2020 (Ср)");
    same.timeValid = true;
    // With no difference in the reading, showClock leaves the difference field alone.
    page.showClock(same);
    QCOMPARE(page.meterTimeEdit()->text(), QStringLiteral("10:00:00 0"));
    QCOMPARE(page.clockDifferenceEdit()->text(), QStringLiteral(" + 00:00:03"));
}

void TestParametersPage::flagsSetWithoutClickReactions_data()
{
    QTest::addColumn<int>("byte0");
    QTest::addColumn<bool>("changeChecked");
    QTest::addColumn<QColor>("changeLamp");
    QTest::addColumn<bool>("seasonChecked");
    QTest::addColumn<QString>("seasonCaption");
    QTest::addColumn<QColor>("seasonLamp");
    const QColor lime(0x00, 0xFF, 0x00), red(0xFF, 0x00, 0x00), yellow(0xFF, 0xFF, 0x00),
        skyBlue(0xA6, 0xCA, 0xF0);
    // Bit 0 drives the change box (lime on, red off); bit 1 drives the season box, its caption and
    // lamp (summer yellow, winter sky blue).
    QTest::newRow("0x03") << 0x03 << true << lime << true << "Сезон Лето" << yellow;
    QTest::newRow("0x00") << 0x00 << false << red << false << "Сезон Зима" << skyBlue;
    QTest::newRow("0x01") << 0x01 << true << lime << false << "Сезон Зима" << skyBlue;
    // 0x02 sets only bit 1: the season box is on, the change box off.
    QTest::newRow("0x02") << 0x02 << false << red << true << "Сезон Лето" << yellow;
    // Other bits (the penalty tariff) do not touch the boxes.
    QTest::newRow("0x10") << 0x10 << false << red << false << "Сезон Зима" << skyBlue;
}

void TestParametersPage::flagsSetWithoutClickReactions()
{
    QFETCH(int, byte0);
    QFETCH(bool, changeChecked);
    QFETCH(QColor, changeLamp);
    QFETCH(bool, seasonChecked);
    QFETCH(QString, seasonCaption);
    QFETCH(QColor, seasonLamp);

    ParametersPage page;
    // Start from the opposite of the expected state, so every box changes.
    page.setFlags(MeterFlags{std::uint8_t(~byte0 & 0x03), 0});
    // The spies attach after the initial setFlags, so only the call under test is counted.
    QSignalSpy changeClicks(&page, &ParametersPage::seasonChangeClicked);
    QSignalSpy seasonClicks(&page, &ParametersPage::seasonClicked);
    QSignalSpy changeToggles(page.seasonChangeBox(), &QCheckBox::toggled);
    QSignalSpy seasonToggles(page.seasonBox(), &QCheckBox::toggled);

    page.setFlags(MeterFlags{std::uint8_t(byte0), 0x00});

    QCOMPARE(page.seasonChangeBox()->isChecked(), changeChecked);
    QCOMPARE(page.seasonChangeIndicator()->color(), changeLamp);
    QCOMPARE(page.seasonBox()->isChecked(), seasonChecked);
    QCOMPARE(page.seasonBox()->text(), seasonCaption);
    QCOMPARE(page.seasonIndicator()->color(), seasonLamp);
    // Nothing that could start a flag write was emitted.
    QCOMPARE(changeClicks.count(), 0);
    QCOMPARE(seasonClicks.count(), 0);
    // No toggled signal although the checked states changed: the boxes are set with their signals
    // held back.
    QCOMPARE(changeToggles.count(), 0);
    QCOMPARE(seasonToggles.count(), 0);

    // The operator's click still reaches the window afterwards.
    page.seasonBox()->click();
    QCOMPARE(seasonClicks.count(), 1);
    // The signal carries the box's new state, the opposite of the one just set.
    QCOMPARE(seasonClicks.first().first().toBool(), !seasonChecked);
}

void TestParametersPage::repeatTraceSurvivesLaterSteps()
{
    ParametersPage page;
    MeterIdentity id = fullIdentity();
    // The firmware step writes the version field, which later repeat traces extend.
    page.showStep(id, ParamStep::Firmware);
    page.appendRepeatTrace(1);
    page.appendRepeatTrace(2);
    // None of the later steps writes the version field, so the trace stays.
    for (ParamStep step : {ParamStep::Timing, ParamStep::FactoryNumber, ParamStep::Subscriber,
                           ParamStep::Clock, ParamStep::ManufactureDate,
                           ParamStep::InitiationDate, ParamStep::Constant, ParamStep::Flags})
        page.showStep(id, step);
    QCOMPARE(page.Edit8()->text(), QStringLiteral("1.11.1.112"));
    // The next read's identity step rewrites it.
    page.showStep(id, ParamStep::Firmware);
    QCOMPARE(page.Edit8()->text(), QStringLiteral("1.11.1.1"));
}

void TestParametersPage::readOnlySwitch()
{
    ParametersPage page;
    // An accepted result is shown first, so the later checks can see whether the switch clears it.
    page.showErrorResetResult(true);
    page.setReadOnly(true);
    for (QWidget* button : page.writeButtons())
        QVERIFY(button->isHidden());
    // Exactly four write buttons, all hidden in read-only mode.
    QCOMPARE(page.writeButtons().size(), 4);
    QVERIFY(page.passwordEdit()->isHidden());
    QVERIFY(page.passwordLabel()->isHidden());
    QVERIFY(page.errorResetGroup()->isHidden());
    // The flag panels stay visible but are disabled.
    QVERIFY(!page.seasonChangePanel()->isEnabled());
    QVERIFY(!page.seasonPanel()->isEnabled());
    // The address and subscriber fields stay visible; "Обновить" works in both.
    QVERIFY(!page.networkAddressEdit()->isHidden());
    QVERIFY(!page.refreshClockButton()->isHidden());

    // Leaving read-only mode brings the write controls back and also hides the result picture
    // shown before.
    page.setReadOnly(false);
    for (QWidget* button : page.writeButtons())
        QVERIFY(!button->isHidden());
    QVERIFY(!page.passwordEdit()->isHidden());
    QVERIFY(!page.errorResetGroup()->isHidden());
    QVERIFY(page.seasonPanel()->isEnabled());
    // A read/write session starts with neither result picture.
    QVERIFY(page.errorResetAcceptedPicture()->isHidden());
    QVERIFY(page.errorResetRefusedPicture()->isHidden());

    // The two pictures exclude each other: false shows only the refused one, true only the
    // accepted one.
    page.showErrorResetResult(false);
    QVERIFY(page.errorResetAcceptedPicture()->isHidden());
    QVERIFY(!page.errorResetRefusedPicture()->isHidden());
    page.showErrorResetResult(true);
    QVERIFY(!page.errorResetAcceptedPicture()->isHidden());
    QVERIFY(page.errorResetRefusedPicture()->isHidden());
}

void TestParametersPage::fieldsNamedByTheirLabels()
{
    ParametersPage page;
    // Every field carries a name; a field with a visible label is named by it
    // and is that label's buddy.
    for (QLineEdit* field : page.findChildren<QLineEdit*>())
        QVERIFY2(!field->accessibleName().isEmpty(), qPrintable(field->objectName()));
    // A button counts as named if it has either an accessible name or a visible caption.
    for (QAbstractButton* button : page.findChildren<QAbstractButton*>())
        QVERIFY(!button->accessibleName().isEmpty() || !button->text().isEmpty());
    // Captions must match the label text exactly, trailing spaces included; the accessible name is
    // the trimmed caption.
    const QList<QPair<QString, QLineEdit*>> labelled = {
        {"Заводской №", page.ESBPosEdit6()},
        {"Сетевой адрес", page.networkAddressEdit()},
        {"Абонентский №", page.subscriberEdit()},
        {"Пароль счетчика", page.passwordEdit()},
        {"Дата выпуска ", page.manufactureDateEdit()},
        {"Дата инициации ", page.initiationDateEdit()},
        {"Версия прошивки", page.Edit8()},
        {"Постоянная счетчика", page.meterConstantEdit()},
        {"Время счетчика", page.meterTimeEdit()},
        {"Дата счетчика", page.meterDateEdit()},
        {"Таз, сек", page.autoCloseEdit()},
        {"Тр1, мс", page.byteGapEdit()},
        {"Тр2, мс", page.answerPauseEdit()},
    };
    const QList<QLabel*> labels = page.findChildren<QLabel*>();
    for (const auto& [caption, field] : labelled) {
        // The first label whose text matches the caption exactly.
        auto it = std::find_if(labels.begin(), labels.end(),
                               [&](QLabel* l) { return l->text() == caption; });
        QVERIFY2(it != labels.end(), qPrintable(caption));
        // The buddy link ties the label to its field.
        QCOMPARE((*it)->buddy(), field);
        QCOMPARE(field->accessibleName(), caption.trimmed());
    }
    // These two fields keep their object names.
    QCOMPARE(page.ESBPosEdit6()->objectName(), QStringLiteral("ESBPosEdit6"));
    QCOMPARE(page.Edit8()->objectName(), QStringLiteral("Edit8"));
}

void TestParametersPage::captionsAsTheToolShowsThem()
{
    ParametersPage page;
    QStringList texts;
    // Texts of every label on the page, nested ones included.
    for (QLabel* label : page.findChildren<QLabel*>())
        texts << label->text();
    // The auto-close legend is split over two labels, the second reading "сеанса".
    for (const char* legend : {"Таз, сек - автоматическое закрытие", "сеанса",
                               "Тр1, мс - \"Пауза\" между байтами",
                               "Тр2, мс - \"Пауза\" перед ответом"})
        QVERIFY2(texts.contains(QString::fromUtf8(legend)), legend);
    QCOMPARE(page.errorResetGroup()->title(), QStringLiteral("Обнуление ошибок"));
    QCOMPARE(page.resetErrorsButton()->text(), QStringLiteral("Обнулить"));
    QCOMPARE(page.refreshClockButton()->text(), QStringLiteral("Обновить"));
    QCOMPARE(page.refreshClockButton()->toolTip(), QStringLiteral("Перечитать дату / время счетчика"));
    // Every write button has the same caption.
    for (QWidget* button : page.writeButtons())
        QCOMPARE(static_cast<QPushButton*>(button)->text(), QStringLiteral("Изменить"));
    QCOMPARE(page.seasonChangeBox()->text(), QStringLiteral("Переход Зима/Лето"));
    QCOMPARE(page.seasonBox()->text(), QStringLiteral("Сезон Зима"));
    // Before any read: clock-change lamp lime, season lamp sky blue.
    QCOMPARE(page.seasonChangeIndicator()->color(), QColor(0x00, 0xFF, 0x00));
    // Before any read the season box shows winter, with its sky-blue lamp.
    QCOMPARE(page.seasonIndicator()->color(), QColor(0xA6, 0xCA, 0xF0));
}

QTEST_MAIN(TestParametersPage)
#include "tst_parameters_page.moc"
