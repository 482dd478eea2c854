// The register page: two-level titles, hidden columns, the password column
// by access level, order by factory number as text, export buttons.
#include "register/meter_register.h"
#include "register/ui/register_page.h"
#include "widgets/two_level_header.h"

#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

using namespace solvex;

namespace {

// Builds a record where only the factory number, subscriber number and password vary; the dates,
// network address and firmware are fixed, so a test's rows differ only where it means them to.
// Leaving the password out passes std::nullopt, which stands for "no password given" rather than
// an empty one.
MeterRecord meter(const QString& factory, const QString& subscriber,
                  std::optional<QString> password = std::nullopt)
{
    MeterRecord r;
    r.factoryNumber = factory;
    r.subscriberNumber = subscriber;
    r.productionDate = QStringLiteral("01.02.2014");
    r.initiationDate = QStringLiteral("03.04.2014");
    r.networkAddress = QStringLiteral("123456789");
    r.firmware = QStringLiteral("1.11.2.1");
    r.password = password;
    return r;
}

// Reads the display text through the grid's own model, so the check sees rows in the order and
// form the page shows them, not as the register holds them.
QString cell(const RegisterPage& page, int row, int column)
{
    return page.grid()->model()->index(row, column).data().toString();
}

}  // namespace

class TestRegisterPage : public QObject {
    Q_OBJECT
private slots:
    void titlesHaveTwoLevels_data();
    void titlesHaveTwoLevels();
    void hiddenColumnsAndWidths();
    void passwordColumnOnlyAtLevelOne_data();
    void passwordColumnOnlyAtLevelOne();
    void rowsOrderedByFactoryNumberAsText();
    void exportButtonsFollowFirstSubscriber_data();
    void exportButtonsFollowFirstSubscriber();
    void fieldsAreNamedForAssistiveTechnology();
};

// Columns 0 and 1 share the upper part "№" and one span from 0 to 1; columns 2 and 3 share "Дата"
// with a span from 2 to 3. A title with no upper part spans only its own column, as columns 4 and
// 6 show.
void TestRegisterPage::titlesHaveTwoLevels_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<int>("spanFirst");
    QTest::addColumn<int>("spanLast");
    QTest::newRow("№ счетчика") << 0 << "№" << "счетчика" << 0 << 1;
    QTest::newRow("№ абонент.") << 1 << "№" << "абонент." << 0 << 1;
    QTest::newRow("Дата выпуска") << 2 << "Дата" << "выпуска" << 2 << 3;
    QTest::newRow("Дата инициации") << 3 << "Дата" << "инициации" << 2 << 3;
    QTest::newRow("one level") << 4 << "" << "Сетевой адрес" << 4 << 4;
    QTest::newRow("firmware") << 6 << "" << "Версия прошивки" << 6 << 6;
}

void TestRegisterPage::titlesHaveTwoLevels()
{
    QFETCH(int, column);
    QFETCH(QString, upper);
    QFETCH(QString, lower);
    QFETCH(int, spanFirst);
    QFETCH(int, spanLast);
    RegisterPage page;
    // A column title is one string; upperPart and lowerPart split it into the two header levels.
    const QString title = page.header()->title(column);
    QCOMPARE(TwoLevelHeader::upperPart(title), upper);
    QCOMPARE(TwoLevelHeader::lowerPart(title), lower);
    QCOMPARE(page.header()->upperSpan(column), qMakePair(spanFirst, spanLast));
}

void TestRegisterPage::hiddenColumnsAndWidths()
{
    RegisterPage page;
    page.resize(800, 400);
    page.show();
    MeterRegister meters;
    // Level 1 is a password session, so the password column (5) is among the seven shown ones
    // here.
    page.showRegister(meters, 1);
    for (int column = 0; column < MeterRegister::kFieldCount; ++column) {
        const bool hidden = column >= 7;
        QCOMPARE(page.grid()->isColumnHidden(column), hidden);
        if (!hidden)
            QCOMPARE(page.grid()->columnWidth(column), 81);
    }
    QCOMPARE(page.grid()->width(), 731);

    // A header drawn with hidden columns between runs keeps runs apart and
    // paints without touching anything outside (ASan watches).
    page.grid()->setColumnHidden(1, true);
    QCOMPARE(page.header()->upperSpan(0), qMakePair(0, 0));
    // grab() paints the whole header into a pixmap, which drives the span drawing with the hidden
    // column in place.
    QVERIFY(!page.header()->grab().isNull());
}

void TestRegisterPage::passwordColumnOnlyAtLevelOne_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("shown");
    QTest::newRow("password session") << 1 << true;
    QTest::newRow("read-only") << 0 << false;
}

void TestRegisterPage::passwordColumnOnlyAtLevelOne()
{
    QFETCH(int, level);
    QFETCH(bool, shown);
    RegisterPage page;
    MeterRegister meters;
    meters.WrFileTable(meter("100", "5", QStringLiteral("12345678")));
    // Showing at the other level first proves the column follows each showing.
    page.showRegister(meters, level == 1 ? 0 : 1);
    page.showRegister(meters, level);
    QCOMPARE(page.grid()->isColumnHidden(5), !shown);
    // The password stays in the model at both levels: the level only hides or shows the column.
    QCOMPARE(cell(page, 0, 5), QStringLiteral("12345678"));
}

void TestRegisterPage::rowsOrderedByFactoryNumberAsText()
{
    RegisterPage page;
    MeterRegister meters;
    meters.WrFileTable(meter("9", "90"));
    meters.WrFileTable(meter("10", "100"));
    meters.WrFileTable(meter("2", "20"));
    page.showRegister(meters, 0);
    // Factory numbers compare as text, character by character: "10" before "2" because '1' < '2',
    // and "2" before "9".
    QCOMPARE(page.grid()->model()->rowCount(), 3);
    QCOMPARE(cell(page, 0, 0), QStringLiteral("10"));
    QCOMPARE(cell(page, 1, 0), QStringLiteral("2"));
    QCOMPARE(cell(page, 2, 0), QStringLiteral("9"));
    QCOMPARE(cell(page, 0, 1), QStringLiteral("100"));
    QCOMPARE(cell(page, 0, 6), QStringLiteral("1.11.2.1"));
    // After showing, the first row is the current one.
    QCOMPARE(page.grid()->currentIndex().row(), 0);

    // Showing again after a change replaces the rows rather than adding.
    meters.WrFileTable(meter("10", "101"));
    page.showRegister(meters, 0);
    QCOMPARE(page.grid()->model()->rowCount(), 3);
    QCOMPARE(cell(page, 0, 1), QStringLiteral("101"));
}

void TestRegisterPage::exportButtonsFollowFirstSubscriber_data()
{
    QTest::addColumn<QStringList>("factories");
    QTest::addColumn<QStringList>("subscribers");
    // The buttons are enabled only when the first row in text order has a subscriber number; an
    // empty register has no first row, so they are disabled.
    QTest::addColumn<bool>("enabled");
    QTest::newRow("empty register") << QStringList{} << QStringList{} << false;
    QTest::newRow("first row has subscriber") << QStringList{"5"} << QStringList{"77"} << true;
    // "10" sorts first; its subscriber number decides.
    QTest::newRow("first row without subscriber")
        << QStringList{"9", "10"} << QStringList{"90", ""} << false;
    // "10" sorts first and has "100", so the buttons are enabled even though "9" has no subscriber
    // number.
    QTest::newRow("later row without subscriber")
        << QStringList{"9", "10"} << QStringList{"", "100"} << true;
}

void TestRegisterPage::exportButtonsFollowFirstSubscriber()
{
    QFETCH(QStringList, factories);
    QFETCH(QStringList, subscribers);
    QFETCH(bool, enabled);
    RegisterPage page;
    MeterRegister meters;
    for (int i = 0; i < factories.size(); ++i)
        meters.WrFileTable(meter(factories[i], subscribers[i]));
    // Start from the opposite state so that both directions are exercised.
    page.saveToExcelButton()->setEnabled(!enabled);
    page.openFolderButton()->setEnabled(!enabled);
    page.showRegister(meters, 1);
    QCOMPARE(page.saveToExcelButton()->isEnabled(), enabled);
    QCOMPARE(page.openFolderButton()->isEnabled(), enabled);
    QCOMPARE(page.saveToExcelButton()->text(), QStringLiteral("Сохранить в Excel"));
    QCOMPARE(page.openFolderButton()->text(), QStringLiteral("Открыть папку"));
}

void TestRegisterPage::fieldsAreNamedForAssistiveTechnology()
{
    RegisterPage page;
    QVERIFY(!page.grid()->accessibleName().isEmpty());
    // The accessible header text joins the two title levels with a space, so a screen reader hears
    // "№ счетчика" rather than the split form.
    QCOMPARE(page.grid()->model()->headerData(0, Qt::Horizontal, Qt::AccessibleTextRole).toString(),
             QStringLiteral("№ счетчика"));
    QCOMPARE(page.objectName(), QStringLiteral("FileTable"));
}

// QTEST_MAIN creates the application object the widgets need and runs every private slot, together
// with its _data rows.
QTEST_MAIN(TestRegisterPage)
#include "tst_register_page.moc"
