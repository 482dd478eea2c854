// What the benchmarks share: the time an exchange obliges the link to spend,
// large journal and register tables to export, the processor time of this
// process and the simulator program serving a pseudo-terminal.
#pragma once

#include "journals/journal_read.h"
#include "link/frame.h"
#include "link/meter_link.h"
#include "platform/serial_facility.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <ctime>

namespace bench {

// What the protocol obliges an exchange to spend: the pauses the link (and
// its caller) must make, and the time of the bytes on the line. The bytes of
// a reply arrive while the link pauses, so line time counts towards the
// minimum only where no pause covers it (`uncoveredLineMs`): the protocol's
// minimum is the pauses plus that. `lineMs` is every byte's time on the
// line; pauses plus all of it (`pausesPlusLine`) counts the covered bytes
// twice and is reported beside the minimum, not as the target.
struct Mandate {
    double pausesMs = 0;
    double lineMs = 0;
    double uncoveredLineMs = 0;
    double minimum() const { return pausesMs + uncoveredLineMs; }
    double pausesPlusLine() const { return pausesMs + lineMs; }
    void add(const Mandate& m)
    {
        pausesMs += m.pausesMs;
        lineMs += m.lineMs;
        uncoveredLineMs += m.uncoveredLineMs;
    }
};

// The target of every timed exchange sequence: wall time within 1.05 x the
// protocol's minimum + 20 ms.
inline double wallLimitMs(const Mandate& m) { return 1.05 * m.minimum() + 20.0; }

// An answered exchange: a request of `requestBytes`, a reply payload of
// `payload`, and the pause the caller makes between sending and receiving.
// The minimum follows the exchange byte by byte: the link queues a request
// byte and pauses 1 ms, the line sends each byte once the one before has
// gone; after the caller's pause and the pause before the first read the
// link takes each reply byte when it is both due (paced 5 ms apart) and in
// (a meter answering at once, at the line's speed).
inline Mandate answered(int requestBytes, int payload, double charMs, int callerPauseMs = 0)
{
    using namespace solvex;
    const int replyBytes = kHeaderSize + payload + kCrcSize;
    Mandate m;
    m.pausesMs = requestBytes * LinkTiming::AfterByteWritten + callerPauseMs + LinkTiming::BeforeFirstRead +
                 kHeaderSize * LinkTiming::AfterHeaderByte + (payload + kCrcSize) * LinkTiming::AfterPayloadByte;
    m.lineMs = (requestBytes + replyBytes) * charMs;

    double lineFree = 0;
    for (int i = 0; i < requestBytes; ++i)
        lineFree = std::max(lineFree, double(i * LinkTiming::AfterByteWritten)) + charMs;
    const double requestEnd = lineFree;
    double t = requestBytes * LinkTiming::AfterByteWritten + callerPauseMs + LinkTiming::BeforeFirstRead;
    for (int k = 0; k < replyBytes; ++k) {
        const double in = requestEnd + (k + 1) * charMs;
        const int pace = k < kHeaderSize ? LinkTiming::AfterHeaderByte : LinkTiming::AfterPayloadByte;
        t = std::max(t, in) + pace;
    }
    m.uncoveredLineMs = t - m.pausesMs;
    return m;
}

// A facility that passes everything to another and times its pauses, to
// tell how much of a run the pauses took beyond what they asked for.
class TimedFacility final : public solvex::SerialFacility {
public:
    explicit TimedFacility(solvex::SerialFacility& inner) : inner_(inner) {}

    void setPortNumber(int number) override { inner_.setPortNumber(number); }
    int portNumber() const override { return inner_.portNumber(); }
    void setBaudRate(int baud) override { inner_.setBaudRate(baud); }
    int baudRate() const override { return inner_.baudRate(); }
    bool open(QString* error = nullptr) override { return inner_.open(error); }
    void close() override { inner_.close(); }
    bool isOpen() const override { return inner_.isOpen(); }
    QString deviceLostText() const override { return inner_.deviceLostText(); }
    bool writeByte(std::uint8_t byte) override { return inner_.writeByte(byte); }
    std::optional<std::uint8_t> readByte() override { return inner_.readByte(); }
    void discardInput() override { inner_.discardInput(); }
    void discardOutput() override { inner_.discardOutput(); }
    std::int64_t nowMs() const override { return inner_.nowMs(); }
    bool waitForByte(std::int64_t deadlineMs) override { return inner_.waitForByte(deadlineMs); }
    void sleepMs(int ms) override
    {
        QElapsedTimer t;
        t.start();
        inner_.sleepMs(ms);
        tookMs += t.nsecsElapsed() / 1e6;
        askedMs += ms;
        ++pauses;
    }

    double askedMs = 0;  // what the pauses asked for
    double tookMs = 0;   // what they took
    int pauses = 0;

private:
    solvex::SerialFacility& inner_;
};

// A daily-energy journal table of `rows` rows, as a journal read fills it.
inline solvex::JournalTable bigJournal(int rows)
{
    using namespace solvex;
    JournalTable t = JournalTable::EnergyJournalTable();
    t.journal = kJournalDaily;
    t.factoryNumber = QStringLiteral("20210001");
    t.rows.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        const QDate day = QDate(2024, 5, 17).addDays(-i);
        QStringList row{QString::number(i + 1), day.toString(QStringLiteral("dd.MM.yyyy")), QStringLiteral("00 час.")};
        for (int t2 = 0; t2 < kMaxJournalEnergies; ++t2)
            row << QString::number((i * 37 + t2 * 11) % 100000 / 100.0, 'f', 2);
        t.rows.append(row);
    }
    return t;
}

// The register rows of `meters` meters.
inline QList<QStringList> bigRegister(int meters)
{
    QList<QStringList> rows;
    for (int i = 0; i < meters; ++i)
        rows << QStringList{QString::number(20210000 + i), QString::number(12340000 + i), QStringLiteral("15.03.2021"),
                            QStringLiteral("01.04.2021"), QString::number(100 + i), QString::number(11110000 + i),
                            QStringLiteral("1.11.1.1"), {}, {}, {}, {}};
    return rows;
}

// Processor time of this process (user and system), in milliseconds.
inline double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// The simulator program on a pseudo-terminal linked at `linkPath`; stopped
// when this goes.
struct SimulatorProcess {
    QProcess process;

    bool start(const QString& program, const QString& linkPath, int baud, const QStringList& extra = {})
    {
        process.setProgram(program);
        process.setArguments(QStringList{QStringLiteral("--link"), linkPath, QStringLiteral("--baud"),
                                         QString::number(baud)} +
                             extra);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        if (!process.waitForStarted(5000))
            return false;
        // The simulator prints one line when it serves.
        while (process.waitForReadyRead(5000)) {
            if (process.readAll().contains("ready"))
                return true;
        }
        return false;
    }
    ~SimulatorProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(3000);
        }
    }
};

// The mandated time of the exchanges in the simulator's frame log: each
// request ("t > bytes") and the reply that follows it ("t < bytes").
inline Mandate mandateOfLog(const QStringList& lines, int baud, int* exchanges)
{
    using namespace solvex;
    static const QRegularExpression re(QStringLiteral("^\\s*[0-9.]+ ([<>]) ([0-9A-F ]+)$"));
    const double charMs = 10000.0 / baud;
    Mandate total;
    QByteArray request;
    int answerPause = 0;
    *exchanges = 0;
    for (const QString& line : lines) {
        const auto m = re.match(line);
        if (!m.hasMatch())
            continue;
        const QByteArray bytes = QByteArray::fromHex(m.captured(2).toLatin1());
        if (m.captured(1) == QLatin1String(">")) {
            request = bytes;
            continue;
        }
        if (request.isEmpty() || bytes.size() < kHeaderSize)
            continue;
        const CommandCode cmd{std::uint8_t(request.at(6)), std::uint8_t(request.at(7))};
        int pause = 0;
        if (cmd == Cmd::ReadIdentity || cmd == Cmd::ReadFlags || cmd == Cmd::ReadPhase || cmd == Cmd::ReadFreqTemp)
            pause = LinkTiming::IdentityAndFlagsPause;
        else if (cmd == Cmd::ReadConstant)
            pause = answerPause;
        else if (cmd == Cmd::ReadJournal && request.size() > 11 && request.at(11) != 0)
            pause = 100;
        const int payload = std::uint8_t(bytes.at(4));
        if (cmd == Cmd::ReadTiming && bytes.size() >= kHeaderSize + 5)
            answerPause = std::uint8_t(bytes.at(kHeaderSize + 3)) | (std::uint8_t(bytes.at(kHeaderSize + 4)) << 8);
        total.add(answered(int(request.size()), payload, charMs, pause));
        ++*exchanges;
        request.clear();
    }
    return total;
}

// The simulator program on a pseudo-terminal, its frame log (--verbose) in a
// file; stopped when this goes.
struct LoggedSimulator {
    QProcess process;
    QString logPath;
    bool start(const QString& program, const QString& link, int baud, const QStringList& extra, const QString& log)
    {
        logPath = log;
        process.setStandardErrorFile(log);
        process.setProgram(program);
        process.setArguments(QStringList{QStringLiteral("--link"), link, QStringLiteral("--baud"),
                                         QString::number(baud), QStringLiteral("--verbose")} +
                             extra);
        process.start();
        if (!process.waitForStarted(5000))
            return false;
        while (process.waitForReadyRead(5000))
            if (process.readAllStandardOutput().contains("ready"))
                return true;
        return false;
    }
    QStringList logLines() const
    {
        QFile f(logPath);
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).split(QLatin1Char('\n')) : QStringList();
    }
    ~LoggedSimulator()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(3000);
        }
    }
};

}  // namespace bench
