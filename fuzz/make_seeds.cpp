// Writes the fuzzers' seeds, made by the tool's and the simulator's own
// encoders, into DIR/<target>/:
//   fuzz_make_seeds DIR
#include "fuzz/link_script.h"
#include "platform/cp1251.h"
#include "platform/table_file.h"
#include "shell/app_settings.h"
#include "sim/sim_bus.h"
#include "sim/sim_line.h"
#include "sim/sim_meter.h"
#include "sim/sim_state.h"
#include "tariff/schedule_file.h"
#include "tariff/tariff_model.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cstdio>

using namespace solvex;
using namespace solvex::sim;

namespace {

// Set once in main from the single command-line argument before any seed is written; every seed
// path is built under it.
QString g_root;

// Creates DIR/target when needed and writes the bytes into it. Identical bytes map to the same
// name, so a duplicate seed overwrites its twin instead of adding a file. A directory or file that
// cannot be made is skipped without a message.
void seed(const QString& target, const QByteArray& bytes)
{
    QDir().mkpath(g_root + QLatin1Char('/') + target);
    // Named by content, so running again writes the same files.
    const QString name = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(16));
    QFile file(g_root + QLatin1Char('/') + target + QLatin1Char('/') + name);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// A fixed instant, so the preset meters, their clocks and every seed built from them come out the
// same on each run.
const QDateTime kNow(QDate(2026, 3, 16), QTime(10, 0), Qt::UTC);

// Each preset meter answers every request in the list. The whole reply frame is stored, and so is
// its payload alone when the frame parses, because the reply fuzzer reads its input both ways.
void replySeeds()
{
    const QList<std::pair<CommandCode, QByteArray>> asks{
        {Cmd::LinkCheck, {}},          {Cmd::ReadIdentity, {}},        {Cmd::ReadTiming, {}},
        {Cmd::ReadFactoryNumber, {}},  {Cmd::ReadSubscriber, {}},      {Cmd::ReadClock, {}},
        {Cmd::ReadFlags, {}},          {Cmd::ReadConstant, {}},        {Cmd::ReadCurrentTariff, {}},
        {Cmd::ReadEnergies, QByteArray(1, 1)}, {Cmd::ReadPhase, QByteArray::fromHex("0100")},
        {Cmd::ReadFreqTemp, {}},       {Cmd::ReadPowerLimit, {}},      {Cmd::ReadManufactureDate, {}},
        {Cmd::ReadInitiationDate, {}}, {Cmd::ReadHolidays, QByteArray::fromHex("0014")},
        {Cmd::ReadLcdList, QByteArray::fromHex("0012")}, {Cmd::ReadJournal, QByteArray::fromHex("03000000")},
    };
    for (const MeterState& state : {presetMeterA(kNow), presetMeterB(kNow)}) {
        SimMeter meter(state);
        for (const auto& [command, payload] : asks) {
            const auto reply = meter.handle(RequestFrame{state.address, command, payload}.finished(), 0);
            // A request the simulated meter does not answer gives no reply and therefore no seed.
            if (!reply)
                continue;
            seed(QStringLiteral("reply_payloads"), *reply);
            if (const auto frame = ReplyFrame::parse(*reply))
                seed(QStringLiteral("reply_payloads"), frame->payload);
        }
    }
}

// The link script run against simulated meter A; the meter's bytes with
// their times become the script of the link fuzzer.
QByteArray linkScript(int baud, const QString& fault)
{
    auto state = presetLine(QStringLiteral("a"), kNow);
    SimBus bus(*state);
    // The fault text goes through the simulator's own parser, in the same syntax the sim_fault
    // seeds use.
    if (!fault.isEmpty())
        bus.addFault(*Fault::parse(fault));
    SimLine line(bus);
    line.setBaudRate(baud);
    line.open();
    MeterLink link(line);
    // The callback does nothing here. The run only fills the line's trace, and only the meter's
    // side of that trace is kept below.
    runLinkScript(link, line, [] {});

    QByteArray script;
    double last = 0;
    for (const auto& e : line.trace()) {
        if (e.fromTool)
            continue;
        // Long pauses as (gap - 0xF0) x 250 ms, the rest in milliseconds.
        const int gap = int(e.timeMs - last);
        // Worked gaps: 1100 ms gives step 1000 and byte 0xF4; 6000 ms is capped at 15 × 250 = 3750
        // and byte 0xFF; 245 ms is capped at 0xEF = 239.
        int step = std::min(gap, 0xEF);
        if (gap >= 250) {
            step = std::min(15, gap / 250) * 250;
            script.append(char(0xF0 + step / 250));
        } else {
            script.append(char(step));
        }
        script.append(char(e.byte));
        // Only the encoded step is added, not the real gap, so what was cut off (100, 2250 or 6 ms
        // above) is carried into the next byte's gap. The script's running time therefore stays
        // close to the trace.
        last += step;
    }
    return script;
}

// Three speeds times four fault texts times four flag values make 48 seeds. Byte 0 holds
// speedBits[i], paired with bauds[i], plus one flag bit above the speed bits.
void linkSeeds()
{
    const int speedBits[] = {0, 1, 2};
    const int bauds[] = {2400, 4800, 9600};
    for (int i = 0; i < 3; ++i) {
        for (const QString& fault : {QString(), QStringLiteral("crc:06/04:1"), QStringLiteral("cut:06/14:1:9"),
                                     QStringLiteral("late:any:2:400")}) {
            const QByteArray script = linkScript(bauds[i], fault);
            for (int flags : {0, 4, 8, 16})  // plain, echo, empty promises, device vanishing
                seed(QStringLiteral("link_receive"), char(speedBits[i] | flags) + script);
        }
    }
}

// The link's scripts as a Telnet gateway sends them: its greeting and a
// speed report first, every 0xFF of the line doubled, a NOP here and there.
void telnetSeeds()
{
    const QByteArray greeting = QByteArray::fromHex("FFFB03FFFD03FFFB01FFFD00FFFB00FFFD2CFFFA2C6500002580FFF0");
    const int speedBits[] = {0, 1, 2};
    const int bauds[] = {2400, 4800, 9600};
    for (int i = 0; i < 3; ++i) {
        for (const QString& fault : {QString(), QStringLiteral("crc:06/04:1"), QStringLiteral("cut:06/14:1:9")}) {
            const QByteArray script = linkScript(bauds[i], fault);
            // Speed bits 0, 1 and 2 select 2400, 4800 and 9600 in TelnetLine's table, which is
            // indexed by bits 0-1.
            QByteArray telnet(1, char(speedBits[i]));
            // Each greeting byte is written as a pair with gap 0, so the whole greeting arrives at
            // time 0.
            for (const char c : greeting)
                telnet += QByteArray(1, '\0') + c;
            // The script is already (gap, byte) pairs, so k walks over whole pairs. A 0xFF data
            // byte gets a second (0, 0xFF) pair at the same time, and the filter then passes one
            // 0xFF through.
            for (qsizetype k = 0; k + 1 < script.size(); k += 2) {
                telnet += script.mid(k, 2);
                if (std::uint8_t(script[k + 1]) == 0xFF)
                    telnet += QByteArray(1, '\0') + char(0xFF);
                // This fires on every 20th pair, including the first. It adds two zero-gap pairs,
                // so the command costs no time.
                if (k % 40 == 0)
                    telnet += QByteArray::fromHex("00FF00F1");
            }
            seed(QStringLiteral("telnet_link"), telnet);
        }
    }
}

// The fields match the typed table in the table-file fuzzer, so these files also exercise its
// matching path. The first seed is the table with no rows; the second row leaves its date-time
// null.
void tableSeeds()
{
    TableFile table({{QStringLiteral("0"), FieldType::String, 8},
                     {QStringLiteral("1"), FieldType::Boolean, 0},
                     {QStringLiteral("2"), FieldType::Integer, 0},
                     {QStringLiteral("3"), FieldType::DateTime, 0}});
    seed(QStringLiteral("table_file"), table.toBytes());
    table.appendRow({QStringLiteral("Счетчик"), true, qint64(20210001), QVariant(kNow)});
    table.appendRow({QStringLiteral("abc"), false, qint64(-5), QVariant()});
    const QByteArray good = table.toBytes();
    seed(QStringLiteral("table_file"), good);
    // A version too large for any integer.
    QByteArray huge = good;
    // This depends on toBytes writing exactly that text. If the text differs, nothing is replaced,
    // and the seed equals the previous one and lands on the same file.
    huge.replace("\"version\": 1", "\"version\": 1e19");
    seed(QStringLiteral("table_file"), huge);
}

void settingsSeeds()
{
    AppSettings s;
    // The default settings text, encoded through cp1251, followed by the same text after three
    // keys are set.
    seed(QStringLiteral("settings"), cp1251::encode(s.text()));
    s.setNumbPort(3);
    s.setSpeedPort(2);
    s.setBase(true);
    seed(QStringLiteral("settings"), cp1251::encode(s.text()));
    // A port number beyond any integer, a negative speed and a non-boolean Base, which the reader
    // must turn into unset keys.
    seed(QStringLiteral("settings"), "[Port]\r\nNumbPort=99999999999999999999\r\nSpeedPort=-7\r\n[Options]\r\nBase=maybe\r\n");
    // Read as the tool reads it: UTF-8 with a byte-order mark, and UTF-16
    // (refused).
    seed(QStringLiteral("settings"), "\xef\xbb\xbf" + s.text().toUtf8());
    // The BOM is followed by the raw UTF-16 code units copied from memory, size() × 2 bytes.
    seed(QStringLiteral("settings"), QByteArray("\xff\xfe", 2) +
                                         QByteArray(reinterpret_cast<const char*>(s.text().utf16()),
                                                    s.text().size() * 2));
}

void cp1251Seeds()
{
    // Two Cyrillic texts and one ASCII text, then all 256 byte values in order.
    for (const QString& text : {QStringLiteral("Сервис счетчиков «Сольвекс» № 1"), QStringLiteral("ЁёЄєІіЇїҐґЎў€…"),
                                QStringLiteral("Tariff 1: 12.5 kWh\r\n")})
        seed(QStringLiteral("cp1251"), cp1251::encode(text));
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    seed(QStringLiteral("cp1251"), all);
}

void simStateSeeds()
{
    // The first two documents load whole lines. The last one carries a 512-character journal
    // record next to a short one.
    const QList<QByteArray> states{
        R"({"preset": "three", "baud": 9600, "echo": true, "faults": ["silence:06/00:2", "noise:any:1:r5@8"]})",
        R"({"meters": [{"preset": "B", "address": 7, "password": "18446744073709551615", "clock": "now-86400",
            "flags": [16, 170], "energies": [1.5, 0.01], "months": [1, 1, 1, 1, 1, 2, 2],
            "dailySchedules": {"2": ["00:00/1", "12:30/3"]}, "holidays": ["29.02/2"], "lcd": [[1, 10]],
            "journals": {"3": {"records": ["00 10 01 02 26 30 10 01 02 26"]}, "7": {"total": 5, "depth": 3}}}]})",
        // Values at the edge of their types, each refused.
        R"({"meters": [{"password": 18446744073709551615}]})",
        R"({"meters": [{"clock": "now+9223372036854775807"}]})",
        R"({"seed": "18446744073709551615"})",
        "{\"meters\": [{\"journals\": {\"3\": {\"records\": [\"" + QByteArray(512, 'A') + "\", \"00\"]}}}]}",
    };
    for (const QByteArray& s : states)
        seed(QStringLiteral("sim_state"), s);
}

// The default tables are stored first. Then every schedule cell is set to "2", a listing and one
// holiday are added, and each version is saved.
void scheduleFileSeeds()
{
    TariffModel model;
    CreateTable_TarRasp(model);
    CreateTable_Happy(model);
    seed(QStringLiteral("tr_file"), scheduleFileBytes(model));
    for (auto& row : model.schedule.cells)
        row.fill(QStringLiteral("2"));
    model.listing = QStringList{listingHeader(2), listingZoneLine(QStringLiteral("00"), QStringLiteral("00"), 1),
                                listingZoneLine(QStringLiteral("07"), QStringLiteral("30"), 2)};
    model.holidays.append(HolidayEntry{QStringLiteral("08"), QStringLiteral("марта"), 3, 3});
    seed(QStringLiteral("tr_file"), scheduleFileBytes(model));
    // A holiday whose month number disagrees with its name, and a cut file.
    model.holidays.append(HolidayEntry{QStringLiteral("09"), QStringLiteral("мая"), 3, 3});
    const QByteArray contradicting = scheduleFileBytes(model);
    seed(QStringLiteral("tr_file"), contradicting);
    // The contradicting file with its last two bytes removed, giving a file cut off before its
    // end.
    seed(QStringLiteral("tr_file"), contradicting.left(contradicting.size() - 2));
}

void simRequestSeeds()
{
    // Requests as the tool sends them, each byte a character time (1 ms at
    // 9600) after the one before, and a new frame after a long gap.
    const MeterState a = presetMeterA(kNow);
    const QList<std::pair<CommandCode, QByteArray>> asks{
        {Cmd::LinkCheck, {}}, {Cmd::ReadIdentity, {}}, {Cmd::ReadClock, {}},
        {Cmd::ReadHolidays, QByteArray::fromHex("0014")}, {Cmd::ReadJournal, QByteArray::fromHex("03000000")},
    };
    // Byte 0 is zero, which selects meter A at 9600 baud in the sim_request input layout. `all`
    // collects every request in one stream, while `one` holds each request alone.
    QByteArray all(1, char(0));
    for (const auto& [command, payload] : asks) {
        const QByteArray frame = RequestFrame{a.address, command, payload}.finished();
        QByteArray one(1, char(0));
        for (qsizetype i = 0; i < frame.size(); ++i) {
            // The 200 ms before a frame's first byte separates frames in `all`; the later bytes
            // follow 1 ms apart.
            const char gap = i == 0 ? char(200) : char(1);
            one.append(gap).append(frame[i]);
            all.append(gap).append(frame[i]);
        }
        seed(QStringLiteral("sim_request"), one);
    }
    seed(QStringLiteral("sim_request"), all);
}

void simFaultSeeds()
{
    for (const char* text : {"silence", "silence:06/00:2", "late:any:1:400", "slow:06/14::60", "crc:02/00",
                             "status:06/04:1:0x03", "cut:06/0A@20210001:1:10", "lose:any:-1:2",
                             "noise:any:1:A5FF@3", "noise:any:1:r5@8"})
        seed(QStringLiteral("sim_fault"), QByteArray(text));
}

}  // namespace

int main(int argc, char** argv)
{
    // The Qt application object is created before any directory or file work.
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds DIR\n");
        return 2;
    }
    // Interpreted in the local 8-bit encoding; every seed group below writes under this root, one
    // target directory each.
    g_root = QString::fromLocal8Bit(argv[1]);
    replySeeds();
    linkSeeds();
    telnetSeeds();
    tableSeeds();
    settingsSeeds();
    cp1251Seeds();
    simStateSeeds();
    scheduleFileSeeds();
    simRequestSeeds();
    simFaultSeeds();
    return 0;
}
