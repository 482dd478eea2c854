// The table file (typed fields, view, file form and its damage checks), the
// atomic write, Windows-1251 and the meter model table T_ID.
#include "parameters/model_table.h"
#include "file_helpers.h"
#include "platform/atomic_file.h"
#include "platform/cp1251.h"
#include "platform/table_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#ifdef __GLIBC__
#include <iconv.h>
#endif

using namespace solvex;

namespace {

using testsupport::readAll;
using testsupport::writeAll;
using testsupport::unixMode;

// Builds four fields named "0" to "3" in the order string, boolean, integer, date-time. Only the
// string field has a size, 8, which the truncation row and the "длиннее 8" refusal below depend
// on. A file loaded into a table built from these fields must declare the same names and types, so
// the damaged-file rows edit names and types inside this exact list.
QList<FieldDef> mixedFields() {
    return {{QStringLiteral("0"), FieldType::String, 8},
            {QStringLiteral("1"), FieldType::Boolean, 0},
            {QStringLiteral("2"), FieldType::Integer, 0},
            {QStringLiteral("3"), FieldType::DateTime, 0}};
}

// A table file with the T_ID fields and the given rows.
QByteArray modelFile(const QList<QVariantList>& rows) {
    // Builds the table from ModelTable::fieldDefs, so the bytes carry exactly the field list that
    // ModelTable::open checks. Rows are appended in the order given, which is also the order a
    // look-up scans.
    TableFile t(ModelTable::fieldDefs());
    for (const QVariantList& r : rows)
        t.appendRow(r);
    return t.toBytes();
}

}  // namespace

// Each private slot is one test. A slot ending in _data fills the rows that QFETCH reads in the
// slot of the same name without the suffix.
class TestTables : public QObject {
    Q_OBJECT
private slots:
    // ---- TableFile: values ------------------------------------------------

    void valuesSurviveTheFile()
    {
        TableFile t(mixedFields());
        const QDateTime when(QDate(2024, 3, 31), QTime(2, 30, 15, 250), Qt::UTC);
        // The first row stresses the string encoder with non-ASCII letters, a quote, a backslash
        // and a newline. It also carries the smallest qint64 and a time with milliseconds, so the
        // date-time form must keep sub-second precision.
        t.appendRow({QStringLiteral("Ёж №5 \"q\"\\\n"), true, std::numeric_limits<qint64>::min(), when});
        // The second row has null in the string and date-time fields next to the largest qint64,
        // so null must survive as null and not turn into an empty or zero value.
        t.appendRow({QVariant(), false, std::numeric_limits<qint64>::max(), QVariant()});
        // The third row has an empty string, a null boolean and a date thirty years back, which
        // covers a date before 2000.
        t.appendRow({QString(""), QVariant(), qint64(0), when.addYears(-30)});

        TableFile back(mixedFields());
        QString error;
        // Reads the bytes back into a table declared with the same fields; QVERIFY2 prints the
        // loader's reason if it refuses.
        QVERIFY2(back.fromBytes(t.toBytes(), &error), qPrintable(error));
        QCOMPARE(back.rowCount(), 3);
        for (int r = 0; r < 3; ++r) {
            for (int f = 0; f < 4; ++f) {
                // Validity is compared on its own so that a null read back as an empty value, or
                // the reverse, is reported directly.
                QCOMPARE(back.value(r, f).isValid(), t.value(r, f).isValid());
                QCOMPARE(back.value(r, f), t.value(r, f));
            }
        }
        // Loading counts as no edit: a freshly loaded table reports itself unmodified.
        QVERIFY(!back.isModified());
        // An empty string is not a missing value.
        QVERIFY(back.value(2, 0).isValid());
        QVERIFY(!back.value(1, 0).isValid());

        // A table made without fields takes them from the file.
        TableFile generic;
        // A table built without fields adopts the field list written in the file, including the
        // string size and the field types.
        QVERIFY(generic.fromBytes(t.toBytes(), &error));
        QCOMPARE(generic.fieldCount(), 4);
        QCOMPARE(generic.fields()[0].size, 8);
        QCOMPARE(generic.fields()[3].type, FieldType::DateTime);
        // The extreme integer must come back exactly. Integers are written as decimal text (the
        // damaged-file rows refuse a bare JSON number), so no precision is lost on the way through
        // a double.
        QCOMPARE(generic.value(0, 2).toLongLong(), std::numeric_limits<qint64>::min());
    }

    // Columns: the index of the field in mixedFields, the value handed to setValue, whether
    // setValue should accept it, and what value() should return afterwards.
    void setValueConverts_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QVariant>("stored");
        const QDateTime when(QDate(2023, 1, 2), QTime(3, 4, 5), Qt::UTC);
        // An over-long string is cut to the field size of 8 and accepted, not refused:
        // "123456789012" is stored as "12345678".
        QTest::newRow("string cut to its size") << 0 << QVariant(QStringLiteral("123456789012")) << true
                                                << QVariant(QStringLiteral("12345678"));
        QTest::newRow("number into string") << 0 << QVariant(42) << true << QVariant(QStringLiteral("42"));
        // Only the spellings tried here are settled: "1" and "FALSE" convert, while "yes" is
        // refused.
        QTest::newRow("bool from text 1") << 1 << QVariant(QStringLiteral("1")) << true << QVariant(true);
        QTest::newRow("bool from text FALSE") << 1 << QVariant(QStringLiteral("FALSE")) << true << QVariant(false);
        QTest::newRow("bool from other text") << 1 << QVariant(QStringLiteral("yes")) << false << QVariant();
        // Surrounding spaces are tolerated for integers; a fraction and trailing letters are not.
        QTest::newRow("integer from padded text") << 2 << QVariant(QStringLiteral(" -17 ")) << true
                                                  << QVariant(qint64(-17));
        QTest::newRow("integer from fraction") << 2 << QVariant(QStringLiteral("1.5")) << false << QVariant();
        QTest::newRow("integer from words") << 2 << QVariant(QStringLiteral("12abc")) << false << QVariant();
        // A double with no fractional part converts, while a bool does not, even though QVariant
        // itself can turn a bool into a number.
        QTest::newRow("integer from whole double") << 2 << QVariant(3.0) << true << QVariant(qint64(3));
        // quint64(1) << 63 is 9223372036854775808, one above the largest qint64, so it cannot be
        // stored and is refused.
        QTest::newRow("integer from 2^63") << 2 << QVariant(quint64(1) << 63) << false << QVariant();
        QTest::newRow("integer from bool") << 2 << QVariant(true) << false << QVariant();
        // ISO text with a Z suffix becomes a UTC QDateTime equal to `when`; the dotted
        // day.month.year form is refused.
        QTest::newRow("date-time from ISO text") << 3 << QVariant(QStringLiteral("2023-01-02T03:04:05Z"))
                                                 << true << QVariant(when);
        QTest::newRow("date-time from garbage") << 3 << QVariant(QStringLiteral("02.01.2023")) << false
                                                << QVariant();
        // A null QVariant is accepted and clears the cell to null.
        QTest::newRow("null clears") << 0 << QVariant() << true << QVariant();
    }
    // The row starts with a non-null value in every field. That way a refused input, which must
    // leave the old value in place, can be told apart from one that cleared the cell.
    void setValueConverts()
    {
        QFETCH(int, field);
        QFETCH(QVariant, input);
        QFETCH(bool, accepted);
        QFETCH(QVariant, stored);
        TableFile t(mixedFields());
        const int row = t.appendRow({QStringLiteral("old"), true, qint64(99),
                                     QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC)});
        const QVariant before = t.value(row, field);
        QCOMPARE(t.setValue(row, field, input), accepted);
        if (accepted) {
            QCOMPARE(t.value(row, field).isValid(), stored.isValid());
            QCOMPARE(t.value(row, field), stored);
        } else {
            QCOMPARE(t.value(row, field), before);  // a refused value changes nothing
        }
        // The table has a single row, so row + 1 is out of range; field 4 is out of range because
        // only indices 0 to 3 exist. Both must be refused whatever the input is.
        QVERIFY(!t.setValue(row + 1, field, input));
        QVERIFY(!t.setValue(row, 4, input));
    }

    // view() lists row indices in display order, while locate() returns a row index, not a
    // position in the view. Row 4 sits at view position 3 yet is located as 4.
    void viewOrdersFiltersAndLocates()
    {
        // The fields are a string of size 20 and an integer; the integer is used only as a row tag
        // and for the filter.
        TableFile t({{QStringLiteral("0"), FieldType::String, 20}, {QStringLiteral("1"), FieldType::Integer, 0}});
        t.appendRow({QStringLiteral("9"), 1});
        t.appendRow({QStringLiteral("10"), 2});
        t.appendRow({QVariant(), 3});
        t.appendRow({QStringLiteral("10"), 4});
        t.appendRow({QStringLiteral("2"), 5});

        QCOMPARE(t.view(), (QList<int>{0, 1, 2, 3, 4}));  // order of addition
        // Ordering is by field name, compared as text, not as numbers.
        t.setOrder(QStringLiteral("0"));
        // Text order ("10" before "2" before "9"), null first, ties keep their order.
        QCOMPARE(t.view(), (QList<int>{2, 1, 3, 4, 0}));
        // Rows 1 and 3 both hold "10"; the look-up gives 1, the one that comes first in the
        // ordered view.
        QCOMPARE(t.locate(u"0", QStringLiteral("10")), std::optional<int>(1));
        QCOMPARE(t.locate(u"1", 5), std::optional<int>(4));
        // Only whole values match: "1" finds nothing, even though "10" starts with it.
        QCOMPARE(t.locate(u"0", QStringLiteral("1")), std::nullopt);  // no partial match
        // An unknown field name gives nullopt rather than an error.
        QCOMPARE(t.locate(u"nope", QStringLiteral("10")), std::nullopt);

        // The predicate receives the table and a row index. Here it keeps the rows whose integer
        // is even, which are rows 1 and 3 (values 2 and 4). The ordering by field "0" still
        // applies, and the tie between the two "10" values keeps the order in which they were
        // added.
        t.setFilter([](const TableFile& table, int row) { return table.value(row, 1).toLongLong() % 2 == 0; });
        QCOMPARE(t.view(), (QList<int>{1, 3}));
        // locate only searches rows the filter lets through: row 0 ("9") exists but is hidden.
        QCOMPARE(t.locate(u"0", QStringLiteral("9")), std::nullopt);  // hidden by the filter
        QCOMPARE(t.locate(u"0", QStringLiteral("10")), std::optional<int>(1));
        // Clearing the filter makes row 0 findable again.
        t.clearFilter();
        QCOMPARE(t.locate(u"0", QStringLiteral("9")), std::optional<int>(0));

        // Removing row 1 shifts later rows down: the other "10", formerly row 3, becomes row 2.
        QVERIFY(t.removeRow(1));
        QCOMPARE(t.locate(u"0", QStringLiteral("10")), std::optional<int>(2));
        // insertRow returns the new row's index. Values missing from the short list leave the
        // trailing fields null.
        QCOMPARE(t.insertRow(0, {QStringLiteral("1")}), 0);
        QCOMPARE(t.value(0, 0).toString(), QStringLiteral("1"));
        QVERIFY(!t.value(0, 1).isValid());
    }

    // ---- TableFile: damaged files -------------------------------------------

    void damagedFilesAreRefused_data()
    {
        // Each row gives the damaged bytes and a fragment that the refusal text must contain.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reasonPart");

        // The sample has one row with every field set except the date-time, which is null.
        TableFile sample(mixedFields());
        sample.appendRow({QStringLiteral("abc"), true, qint64(5), QVariant()});
        const QByteArray good = sample.toBytes();
        // The lambda replaces the first occurrence of `from` in the good bytes. Q_ASSERT fails in
        // a debug build if the text is absent. These rows therefore depend on how toBytes spells
        // things, such as "\"version\": 1" with a space and integers written as quoted strings.
        auto edited = [&](const char* from, const char* to) {
            QByteArray b = good;
            const qsizetype at = b.indexOf(from);
            Q_ASSERT(at >= 0);
            return b.replace(at, qstrlen(from), to);
        };
        const QString tail = QStringLiteral("],\"rows\":[]}");
        const QString fields = QStringLiteral(
            "\"fields\":[{\"name\":\"0\",\"type\":\"string\",\"size\":8},{\"name\":\"1\",\"type\":\"boolean\"},"
            "{\"name\":\"2\",\"type\":\"integer\"},{\"name\":\"3\",\"type\":\"datetime\"}]");

        // Empty input and whitespace-only input are refused with the same kind of message.
        QTest::newRow("empty") << QByteArray() << QStringLiteral("пуст");
        QTest::newRow("blank") << QByteArray(" \r\n\t") << QStringLiteral("пуст");
        // A truncated document, binary bytes and invalid UTF-8 are all caught by the parser and
        // reported with a position.
        QTest::newRow("cut in the middle") << good.left(good.size() / 2) << QStringLiteral("позиции");
        QTest::newRow("binary garbage") << QByteArray::fromHex("00ff10ab7f80c3") << QStringLiteral("позиции");
        QTest::newRow("invalid UTF-8 in a string") << edited("abc", "a\xff\xfe") << QStringLiteral("позиции");
        // Well-formed JSON is still refused if it is not an object or carries another format tag.
        QTest::newRow("JSON but not an object") << QByteArray("[1,2,3]") << QStringLiteral("формат");
        QTest::newRow("another format") << edited("solvex-table", "other-table") << QStringLiteral("формат");
        // A higher version is refused with a "newer" message. A version too large for 64 bits is
        // written out in full digits in the message, and a version given as text is refused as
        // well.
        QTest::newRow("later version") << edited("\"version\": 1", "\"version\": 2")
                                       << QStringLiteral("более новой");
        QTest::newRow("version beyond 64 bits") << edited("\"version\": 1", "\"version\": 1e19")
                                                << QStringLiteral("формат 10000000000000000000");
        QTest::newRow("version as text") << edited("\"version\": 1", "\"version\": \"1\"")
                                         << QStringLiteral("версия");
        // A missing field list and an unknown type name are both refused by the field-list check.
        QTest::newRow("no fields") << edited("\"fields\"", "\"fieldz\"") << QStringLiteral("полей");
        QTest::newRow("unknown field type") << edited("\"boolean\"", "\"logical\"") << QStringLiteral("полей");
        // A valid field list that differs from the one the table was built with is refused too,
        // whether by a name or by a type.
        QTest::newRow("other field name") << edited("{\"name\":\"1\"", "{\"name\":\"9\"")
                                          << QStringLiteral("не совпадают");
        QTest::newRow("other field type") << edited("\"integer\"", "\"string\"") << QStringLiteral("не совпадают");
        // The rows array is required. Rows are counted from 1 in messages, so the only row is
        // "строка 1".
        QTest::newRow("no rows") << edited("\"rows\"", "\"rowz\"") << QStringLiteral("нет строк");
        QTest::newRow("row too short") << edited(",null]", "]") << QStringLiteral("строка 1");
        QTest::newRow("row not an array") << edited("[\"abc\",true,\"5\",null]", "{\"a\":1}")
                                          << QStringLiteral("строка 1");
        // Each value is type-checked against its field: a boolean must be a JSON boolean, and an
        // integer must be decimal text inside a string, not a bare number and not beyond 64 bits.
        QTest::newRow("boolean as text") << edited("true", "\"true\"") << QStringLiteral("поле «1»");
        QTest::newRow("integer not decimal") << edited("\"5\"", "\"5x\"") << QStringLiteral("поле «2»");
        QTest::newRow("integer as JSON number") << edited("\"5\"", "5") << QStringLiteral("поле «2»");
        QTest::newRow("integer beyond 64 bits") << edited("\"5\"", "\"99999999999999999999\"")
                                                << QStringLiteral("поле «2»");
        QTest::newRow("date-time not a date") << edited(",null]", ",\"yesterday\"]") << QStringLiteral("поле «3»");
        // Unlike setValue, which truncates, loading refuses a string longer than its field size.
        QTest::newRow("string longer than its size") << edited("\"abc\"", "\"123456789\"")
                                                     << QStringLiteral("длиннее 8");
        // The empty fragment matches any message, so this row only requires that deep nesting is
        // refused with some reason.
        QTest::newRow("deep nesting") << QByteArray(100000, '[') << QString();
    }
    // The table holds a row before the load is tried; comparing the bytes afterwards proves that a
    // refused load leaves the table's contents untouched.
    void damagedFilesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reasonPart);
        TableFile t(mixedFields());
        t.appendRow({QStringLiteral("keep"), false, qint64(1), QVariant()});
        const QByteArray before = t.toBytes();
        QString error;
        QVERIFY(!t.fromBytes(bytes, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY2(error.contains(reasonPart), qPrintable(error));
        QCOMPARE(t.toBytes(), before);  // nothing replaced
    }

    // Every prefix and every single-byte change of a valid file either loads
    // or is refused; none may crash or read out of bounds (the sanitizers
    // watch). A prefix that drops any part of the document never loads.
    void mutilatedFilesNeverCrash()
    {
        // The first row has Cyrillic text and a leap day, and the second is all null, so mutations
        // land in both filled and null values.
        TableFile sample(mixedFields());
        sample.appendRow({QStringLiteral("Ёж"), true, qint64(-5),
                          QDateTime(QDate(2020, 2, 29), QTime(23, 59), Qt::UTC)});
        sample.appendRow({QVariant(), QVariant(), QVariant(), QVariant()});
        const QByteArray good = sample.toBytes();
        // A prefix of length n ends at byte n - 1. Any n up to `end` therefore drops the closing
        // brace, and only longer prefixes (the brace plus part of what trails it) may load.
        const qsizetype end = good.lastIndexOf('}');
        for (qsizetype n = 0; n < good.size(); ++n) {
            TableFile t(mixedFields());
            const bool loaded = t.fromBytes(good.left(n));
            QVERIFY2(!loaded || n > end, qPrintable(QString::number(n)));
        }
        // Every byte position is overwritten in turn by each of five bytes, and every outcome must
        // be consistent. A refusal needs a reason, and a load must still have the four declared
        // fields, since the field list is checked against them.
        for (qsizetype i = 0; i < good.size(); ++i) {
            for (char c : {'\0', '"', ']', '9', '\xd0'}) {
                QByteArray b = good;
                b[i] = c;
                TableFile t(mixedFields());
                QString error;
                if (!t.fromBytes(b, &error))
                    QVERIFY(!error.isEmpty());
                else
                    QCOMPARE(t.fieldCount(), 4);
            }
        }
    }

    // Resizing without writing makes a file one byte over the limit, which shows that load checks
    // the size before reading any content.
    void fileLoadLimits()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.cds"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(TableFile::kMaxFileSize + 1));  // sparse: nothing is written
        f.close();
        TableFile t(mixedFields());
        QString error;
        QVERIFY(!t.load(path, &error));
        QVERIFY2(error.contains(QStringLiteral("велик")), qPrintable(error));

        // A path that does not exist fails at the open step with its own message.
        QVERIFY(!t.load(dir.filePath(QStringLiteral("missing.cds")), &error));
        QVERIFY(error.contains(QStringLiteral("не открывается")));
    }

    // ---- atomic write and keeping aside -------------------------------------

    void atomicWriteAndOwnerOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("secret.cds"));
        QString error;
        // The first write uses default access. The permissions are then widened to owner
        // read-write plus group and other read, so the next step has something to tighten.
        QVERIFY2(writeFileAtomically(path, "v1", FileAccess::Default, &error), qPrintable(error));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ReadGroup | QFileDevice::ReadOther);
        // Rewriting with OwnerOnly resets the mode to 0600 even though the existing file was
        // group- and world-readable.
        QVERIFY(writeFileAtomically(path, "v2", FileAccess::OwnerOnly, &error));
        QCOMPARE(readAll(path), QByteArray("v2"));
#ifdef Q_OS_UNIX
        QCOMPARE(unixMode(path), 0600);
#endif
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("secret.cds")});

        // A write that cannot happen names the file and leaves nothing behind.
        const QString inMissingDir = dir.filePath(QStringLiteral("no/such/dir/x.cds"));
        // Several directory levels are missing, so the write fails. The error names the target
        // file.
        QVERIFY(!writeFileAtomically(inMissingDir, "x", FileAccess::Default, &error));
        QVERIFY2(error.contains(QStringLiteral("x.cds")), qPrintable(error));
    }

    // Each keepAside call moves the file to a new name in the same directory, prefixed with the
    // original name and ".damaged-". The path is then free for the next write.
    void keepAsideRenamesWithoutLoss()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("T.cds"));
        writeAll(path, "first");
        const QString a = keepAside(path);
        writeAll(path, "second");
        // The second call must not overwrite the first kept copy; the names differ and both keep
        // their contents.
        const QString b = keepAside(path);
        QVERIFY(!a.isEmpty() && !b.isEmpty() && a != b);
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY2(QFileInfo(a).fileName().startsWith(QStringLiteral("T.cds.damaged-")), qPrintable(a));
        QCOMPARE(QFileInfo(a).absolutePath(), QFileInfo(path).absolutePath());
        QCOMPARE(readAll(a), QByteArray("first"));
        QCOMPARE(readAll(b), QByteArray("second"));

        QString error;
        // When nothing is at the path, the call returns an empty name and sets the error text.
        QVERIFY(keepAside(path, &error).isEmpty());
        QVERIFY(!error.isEmpty());
    }

    // ---- Windows-1251 -------------------------------------------------------

    void cp1251KnownBytes_data()
    {
        // Each row pairs a text with the exact bytes it must encode to; decoding those bytes must
        // give the text back.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("А..Я") << QStringLiteral("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ")
                              << QByteArray::fromHex("c0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedf");
        QTest::newRow("а..я") << QStringLiteral("абвгдежзийклмнопрстуфхцчшщъыьэюя")
                              << QByteArray::fromHex("e0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
        QTest::newRow("Ё ё №") << QStringLiteral("Ёё№") << QByteArray::fromHex("a8b8b9");
        QTest::newRow("symbols") << QStringLiteral("«»—–€…°±§©®™\u00a0")
                                 << QByteArray::fromHex("abbb97968885b0b1a7a9ae99a0");
        QTest::newRow("ASCII") << QStringLiteral("Tariff 1: 12.5 kWh\r\n") << QByteArray("Tariff 1: 12.5 kWh\r\n");
        QTest::newRow("Ukrainian and Belarusian") << QStringLiteral("ЄєІіЇїҐґЎў")
                                                  << QByteArray::fromHex("aabab2b3afbfa5b4a1a2");
    }
    // The hex is compared with spaces so a failure shows which byte differs. The lossless flag
    // starts false, so it must be set explicitly.
    void cp1251KnownBytes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        bool lossless = false;
        QCOMPARE(cp1251::encode(text, &lossless).toHex(' '), bytes.toHex(' '));
        QVERIFY(lossless);
        QCOMPARE(cp1251::decode(bytes), text);
    }

    // All 256 byte values decode to one character each and encode back to the same byte, including
    // 0x98, which the glibc check below skips.
    void cp1251EveryByte()
    {
        QByteArray all(256, '\0');
        for (int i = 0; i < 256; ++i)
            all[i] = char(i);
        const QString text = cp1251::decode(all);
        QCOMPARE(text.size(), 256);
        bool lossless = false;
        QCOMPARE(cp1251::encode(text, &lossless), all);
        QVERIFY(lossless);
#ifdef __GLIBC__
        // Every assigned byte against the system's own converter.
        iconv_t cd = iconv_open("UTF-16LE", "CP1251");
        QVERIFY(cd != iconv_t(-1));
        for (int i = 0; i < 256; ++i) {
            // iconv is not asked about this byte because the code page leaves it unassigned.
            if (i == 0x98)
                continue;  // unassigned in the code page
            char in = char(i);
            char16_t out[2] = {};
            char* inp = &in;
            char* outp = reinterpret_cast<char*>(out);
            size_t inLeft = 1, outLeft = sizeof out;
            QVERIFY2(iconv(cd, &inp, &inLeft, &outp, &outLeft) != size_t(-1), qPrintable(QString::number(i, 16)));
            QCOMPARE(outLeft, sizeof(char16_t));
            QCOMPARE(text[i].unicode(), out[0]);
        }
        iconv_close(cd);
#endif
    }

    // The flag starts true, so encode must clear it. Each character with no byte becomes '?'. A
    // surrogate pair is one character and gives one '?', and the representable 'я' still encodes
    // to its byte.
    void cp1251Unrepresentable()
    {
        bool lossless = true;
        // Latin-1 letters, CJK and a character outside the BMP (one '?' for the pair).
        QCOMPARE(cp1251::encode(QStringLiteral("ä中😀я"), &lossless), QByteArray("???\xff"));
        QVERIFY(!lossless);
        // A lone high surrogate is also replaced by one '?'.
        QCOMPARE(cp1251::encode(QString(QChar(0xD83D)), &lossless), QByteArray("?"));  // lone surrogate
    }

    // ---- T_ID -----------------------------------------------------------------

    void modelTableLocate_data()
    {
        // Columns: the T_ID file to load (empty means the built-in rows), the identifier looked
        // up, the identifier the look-up lands on, and whether a row stays visible. Then come that
        // row's phases and display values, whether it counts as unknown, and its six flags as a
        // 0/1 string.
        QTest::addColumn<QByteArray>("file");  // empty: the built-in rows
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("located");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QString>("phases");
        QTest::addColumn<QString>("display");
        QTest::addColumn<bool>("unknown");
        QTest::addColumn<QString>("flags");  // temperature, frequency, P, I, U, phi as 0/1

        QTest::newRow("single-phase") << QByteArray() << "1.11.1.1" << "1.11.1.1" << true << "1" << "1" << false
                                      << "111110";
        QTest::newRow("three-phase") << QByteArray() << "1.11.2.1" << "1.11.2.1" << true << "3" << "2" << false
                                     << "101110";
        QTest::newRow("unknown, built-in rows: nothing visible")
            << QByteArray() << "9.9.9.9" << "0.0.0.0" << false << "" << "" << false << "";
        // "1.11.1" is a prefix of a listed identifier but is not accepted as a match.
        QTest::newRow("prefix is not a match") << QByteArray() << "1.11.1" << "0.0.0.0" << false << "" << ""
                                               << false << "";

        const QByteArray shipped = modelFile({
            {QVariant(), "1.11.1.1", "1", "1", true, true, true, true, true, false},
            {"B7", "2.0.3.1", "3", "0", false, false, true, false, false, false},
            {QVariant(), "0.0.0.0", "1", "0", false, false, false, false, false, false},
            {QVariant(), "1.11.2.1", "3", "2", true, false, true, true, true, true},
        });
        // The fourth row's booleans, true false true true true true, give the flag string
        // "101111".
        QTest::newRow("shipped: known row") << shipped << "1.11.2.1" << "1.11.2.1" << true << "3" << "2" << false
                                            << "101111";
        QTest::newRow("shipped: row marked unknown") << shipped << "2.0.3.1" << "2.0.3.1" << true << "3" << "0"
                                                     << true << "001000";
        QTest::newRow("shipped: catch-all row") << shipped << "5.5.5.5" << "0.0.0.0" << true << "1" << "0" << true
                                                << "000000";
    }
    void modelTableLocate()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, identifier);
        QFETCH(QString, located);
        QFETCH(bool, visible);
        QFETCH(QString, phases);
        QFETCH(QString, display);
        QFETCH(bool, unknown);
        QFETCH(QString, flags);

        QTemporaryDir dir;
        ModelTable models;
        // The file is written under ModelTable::kFileName in a fresh directory, then opened. It
        // must load with no message, or the look-up would run against different rows.
        if (!file.isEmpty()) {
            writeAll(dir.filePath(ModelTable::kFileName), file);
            const TableOpenResult opened = models.open(dir.path());
            QCOMPARE(opened.outcome, TableOpenResult::Outcome::Loaded);
            QVERIFY(opened.message.isEmpty());
        }
        // A previous meter's selection must not stick.
        models.Locate_TableID(QStringLiteral("1.11.1.1"));
        QCOMPARE(models.Locate_TableID(identifier), located);
        QCOMPARE(models.locatedIdentifier(), located);
        const std::optional<MeterModel> m = models.visibleModel();
        QCOMPARE(m.has_value(), visible);
        // A successful look-up leaves exactly one row in the table's view; a failed one leaves
        // none.
        QCOMPARE(models.table().view().size(), visible ? 1 : 0);
        if (!m)
            return;
        QCOMPARE(m->identifier, located);
        QCOMPARE(m->phases, phases);
        QCOMPARE(m->display, display);
        QCOMPARE(m->isUnknown(), unknown);
        // isThreePhase is expected exactly when phases is "3".
        QCOMPARE(m->isThreePhase(), phases == QLatin1String("3"));
        // Each flag turns into "0" or "1" through QString::number, in the same order as the flags
        // column.
        const QString got = QString::number(m->temperature) + QString::number(m->frequency) +
                            QString::number(m->power) + QString::number(m->current) +
                            QString::number(m->voltage) + QString::number(m->phaseAngle);
        QCOMPARE(got, flags);
    }

    void modelTableShape()
    {
        // Ten titles, one per field; the field names themselves are just "0" to "9".
        QCOMPARE(ModelTable::columnTitles(),
                 (QStringList{"ID_B", "ID_S", "Phaza 1/3", "ЖКИ", "Темпер", "Частота", "P", "I", "U", "phi"}));
        const QList<FieldDef> fields = ModelTable::fieldDefs();
        QCOMPARE(fields.size(), 10);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(fields[i].name, QString::number(i));
            // The first four fields are strings, and the remaining six are booleans.
            QCOMPARE(fields[i].type, i < 4 ? FieldType::String : FieldType::Boolean);
        }
        // Built-in rows, field "0" empty.
        const ModelTable models;
        // The built-in table has two rows, and field "0" is empty in both.
        QCOMPARE(models.table().rowCount(), 2);
        QVERIFY(models.table().text(0, u"0").isEmpty());
        QVERIFY(models.table().text(1, u"0").isEmpty());
        // Before any look-up nothing is filtered: the first row is current.
        QVERIFY(!models.table().isFiltered());
        QCOMPARE(models.visibleModel()->identifier, QStringLiteral("1.11.1.1"));
    }
};

// Runs the tests without a GUI application object. The moc include is needed because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestTables)
#include "tst_tables.moc"
