// Frames, checksum and the shared payload encodings.
#include "link/frame.h"

#include <QRandomGenerator>
#include <QTest>

using namespace solvex;

// Each private slot is run by QtTest as a test case, and each slot ending in _data supplies the
// rows for the slot of the same name without that suffix.
class TestFrame : public QObject {
    Q_OBJECT
private slots:
    void crcCheckValue()
    {
        // Pins crc16 to a fixed value for the common check string "123456789", so any change to
        // its polynomial, initial value or bit order fails here first.
        QCOMPARE(crc16(QByteArray("123456789")), std::uint16_t(0x29B1));
    }

    void requestFrames_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("sub");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray zero(4, '\0');
        // The expected bytes read as four address bytes, the length byte, the control byte, the
        // command and sub-command, then the two checksum bytes.
        QTest::newRow("link check carries 0xA0")
            << zero << 0x01 << 0x01 << QByteArray() << QByteArray::fromHex("00000000 00 A0 01 01 AFB2");
        QTest::newRow("read factory number")
            << zero << 0x06 << 0x00 << QByteArray() << QByteArray::fromHex("00000000 00 80 06 00 A0C2");
        QTest::newRow("link-check command with a payload is still 0xA0")
            << zero << 0x01 << 0x01 << QByteArray("\x07", 1)
            << [] {
                   // appendCrc adds the checksum, so these rows depend on crc16 and need no
                   // hard-coded checksum; crcCheckValue pins crc16 on its own.
                   QByteArray f = QByteArray::fromHex("00000000 01 A0 01 01 07");
                   appendCrc(f);
                   return f;
               }();
        QTest::newRow("address and payload in place")
            << QByteArray::fromHex("15CD5B07") << 0x06 << 0x15 << QByteArray::fromHex("0100")
            << [] {
                   QByteArray f = QByteArray::fromHex("15CD5B07 02 80 06 15 0100");
                   appendCrc(f);
                   return f;
               }();
    }
    void requestFrames()
    {
        QFETCH(QByteArray, address);
        QFETCH(int, command);
        QFETCH(int, sub);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, expected);
        RequestFrame r;
        // Only the first four bytes are copied, so every row's address must hold at least four
        // bytes.
        for (int i = 0; i < 4; ++i)
            r.address[i] = static_cast<std::uint8_t>(address[i]);
        r.command = {std::uint8_t(command), std::uint8_t(sub)};
        r.payload = payload;
        // Both sides go through toHex(' ') so that a failure prints byte-spaced text instead of
        // raw bytes.
        QCOMPARE(r.finished().toHex(' '), expected.toHex(' '));
        // The frame adds 10 bytes to the payload: 4 address bytes, length, control, two command
        // bytes and 2 checksum bytes. The "address and payload in place" row, for example, gives
        // 10 + 2 = 12.
        QCOMPARE(r.finished().size(), 10 + payload.size());
    }

    void controlByteChangesTheFrame()
    {
        // The same command with the ordinary control byte is another frame.
        QByteArray normal = QByteArray::fromHex("00000000 00 80 01 01");
        appendCrc(normal);
        const QByteArray linkCheck = RequestFrame{kBroadcastAddress, Cmd::LinkCheck, {}}.finished();
        QVERIFY(normal != linkCheck);
        // Only the control byte differs (0x80 against 0xA0), so the checksum must change with that
        // single byte.
        QVERIFY(normal.right(2) != QByteArray::fromHex("AFB2"));
    }

    void payloadIsCutAt255()
    {
        // A 300-byte payload is cut to 255 bytes. The length byte at index 4 then reads 255, and
        // the frame is 10 + 255 = 265 bytes.
        const QByteArray frame = RequestFrame{kBroadcastAddress, Cmd::WriteLcdList, QByteArray(300, 'x')}.finished();
        QCOMPARE(static_cast<std::uint8_t>(frame[4]), std::uint8_t(255));
        QCOMPARE(frame.size(), 265);
    }

    void replyCheck()
    {
        const QByteArray whole = ReplyFrame::make({1, 2, 3, 4}, 0, Cmd::ReadFactoryNumber, le32(123456));
        auto reply = ReplyFrame::parse(whole);
        QVERIFY(reply);
        QVERIFY(reply->crcMatches());
        QCOMPARE(reply->payload, le32(123456));
        // The echoed command is 0x06, the same command byte the "read factory number" request row
        // sends.
        QCOMPARE(reply->commandEcho(), std::uint8_t(0x06));

        // Swapped checksum bytes fail the check.
        std::swap(reply->crcHi, reply->crcLo);
        QVERIFY(!reply->crcMatches());

        // A frame whose length byte disagrees with its size is not a frame.
        QVERIFY(!ReplyFrame::parse(whole.left(whole.size() - 1)));
        QVERIFY(!ReplyFrame::parse(whole + 'x'));
        // Three bytes cannot even hold the header, so parse must fail without reading past them.
        QVERIFY(!ReplyFrame::parse(QByteArray(3, '\0')));
    }

    void integers_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qulonglong>("le32value");
        QTest::newRow("01 00 00 00") << QByteArray::fromHex("01000000") << 1ULL;
        // Little-endian: the last byte is the most significant, so 00 00 00 01 is 1 << 24 =
        // 16777216.
        QTest::newRow("00 00 00 01") << QByteArray::fromHex("00000001") << 16777216ULL;
        QTest::newRow("15 CD 5B 07") << QByteArray::fromHex("15CD5B07") << 123456789ULL;
        QTest::newRow("FF FF FF FF") << QByteArray::fromHex("FFFFFFFF") << 4294967295ULL;
    }
    void integers()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qulonglong, le32value);
        // The dereference is sound because every row holds exactly four bytes.
        QCOMPARE(qulonglong(*readLe32(bytes, 0)), le32value);
        QCOMPARE(qulonglong(addressNumber(*addressFromPayload(bytes))), le32value);
        QCOMPARE(le32(std::uint32_t(le32value)), bytes);
        QCOMPARE(addressFromNumber(std::uint32_t(le32value)), *addressFromPayload(bytes));
    }

    void decodersStopAtTheEnd()
    {
        const QByteArray three = QByteArray::fromHex("010203");
        // Three bytes cannot hold a 32-bit value.
        QVERIFY(!readLe32(three, 0));
        // Offset 2 plus two bytes would reach index 3, one past the end.
        QVERIFY(!readLe16(three, 2));
        // Offset 1 uses bytes 1 and 2, the last two, so this read succeeds.
        QVERIFY(readLe16(three, 1));
        // A negative offset is refused rather than read before the start.
        QVERIFY(!readLe16(three, -1));
        QVERIFY(!readLe64(QByteArray(7, 'x'), 0));
        QCOMPARE(*readLe64(le64(12345678ULL), 0), std::uint64_t(12345678ULL));
        // The clock needs seven bytes, as the clockTexts rows show, so six are refused.
        QVERIFY(!MeterClock::fromBytes(QByteArray(6, '\0')));
        // From offset 1 only two bytes remain, and a short date needs three, so the text is empty.
        QVERIFY(shortDateText(three, 1).isEmpty());
        QVERIFY(!addressFromPayload(three));
        // byteAt past the end yields 0 instead of reading out of range.
        QCOMPARE(ReplyFrame::byteAt(three, 3), std::uint8_t(0));
    }

    void bcd_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<QString>("text");
        QTest::newRow("59") << 0x59 << "59";
        // bcdText prints each nibble as a decimal number and does not check it, so 0x5A gives "5"
        // followed by "10".
        QTest::newRow("nibble above 9") << 0x5A << "510";
        QTest::newRow("0x1A") << 0x1A << "110";
        QTest::newRow("00") << 0x00 << "00";
        QTest::newRow("FF") << 0xFF << "1515";
    }
    void bcd()
    {
        QFETCH(int, byte);
        QFETCH(QString, text);
        QCOMPARE(bcdText(std::uint8_t(byte)), text);
    }

    void bcdRoundTrip()
    {
        // Covers every two-digit value; values from 100 up cannot fit in one BCD byte.
        for (int v = 0; v <= 99; ++v)
            QCOMPARE(fromBcd(toBcd(v)), v);
    }

    void clockTexts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("date");
        QTest::addColumn<bool>("valid");
        // Bytes run seconds, minutes, hours, weekday, day, month, then the year within the
        // century, all in BCD; weekday 05 gives the Friday suffix and 07 Sunday.
        QTest::newRow("friday") << QByteArray::fromHex("45301405121226") << "14:30:45" << "12.12.2026 (Пт)" << true;
        QTest::newRow("sunday midnight") << QByteArray::fromHex("00000007010100") << "00:00:00" << "01.01.2000 (Вс)"
                                         << true;
        QTest::newRow("hour 24") << QByteArray::fromHex("00002401010100") << "24:00:00" << "01.01.2000 (Пн)" << false;
        QTest::newRow("minute 60") << QByteArray::fromHex("00602301010100") << "23:60:00" << "01.01.2000 (Пн)"
                                   << false;
        QTest::newRow("nibble A") << QByteArray::fromHex("0A002301010100") << "23:00:010" << "01.01.2000 (Пн)"
                                  << false;
        QTest::newRow("weekday 0 has no suffix") << QByteArray::fromHex("00000000010100") << "00:00:00"
                                                 << "01.01.2000" << true;
    }
    void clockTexts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, time);
        QFETCH(QString, date);
        QFETCH(bool, valid);
        const auto clock = MeterClock::fromBytes(bytes);
        QVERIFY(clock);
        QCOMPARE(clock->timeText(), time);
        QCOMPARE(clock->dateText() + weekdaySuffix(clock->weekday), date);
        QCOMPARE(clock->timeValid(), valid);
        // toBytes must give back the input even for rows whose time is invalid, so the raw fields
        // are kept as read.
        QCOMPARE(clock->toBytes(), bytes);
    }

    void shortDate()
    {
        QCOMPARE(shortDateText(QByteArray::fromHex("311225")), QStringLiteral("31.12.2025"));
        // Offset 2 skips the two leading bytes, and the date is read from 01 02 03.
        QCOMPARE(shortDateText(QByteArray::fromHex("AABB010203"), 2), QStringLiteral("01.02.2003"));
    }

    void garbageNeverCrashes()
    {
        // Random bytes fed to every decoder: nothing may read out of bounds
        // (the sanitizers watch) and parse must agree with the length byte.
        QRandomGenerator rng(2026);
        // The fixed seed makes every run feed the same inputs, so a failure can be repeated.
        for (int i = 0; i < 5000; ++i) {
            // bounded(0, 300) excludes 300, so lengths run from 0 to 299, including the empty
            // array.
            QByteArray junk(int(rng.bounded(0, 300)), Qt::Uninitialized);
            for (auto& c : junk)
                c = char(rng.bounded(256));
            const auto reply = ReplyFrame::parse(junk);
            if (reply)
                QCOMPARE(reply->payload.size(), int(reply->length()));
            // Offsets from -1 to 11 include a negative one and, for short inputs, ones past the
            // end.
            for (int off = -1; off < 12; ++off) {
                readLe16(junk, off);
                readLe32(junk, off);
                readLe64(junk, off);
                MeterClock::fromBytes(junk, off);
                shortDateText(junk, off);
            }
        }
    }
};

// Runs the tests under a core application, with no GUI.
QTEST_GUILESS_MAIN(TestFrame)
#include "tst_frame.moc"
