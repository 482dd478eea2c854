// What the benchmarks share: the time an exchange obliges the link to spend,
// large journal and register tables to export, the processor time of this
// process and the simulator program serving a pseudo-terminal.
#pragma once

#include "journals/journal_read.h"
#include "link/frame.h"
#include "link/meter_link.h"

#include <QDate>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <ctime>

namespace bench {

// What the protocol obliges an exchange to spend: the pauses the link (and
// its caller) must make, and the time of the bytes on the line.
struct Mandate {
    double pausesMs = 0;
    double lineMs = 0;
    double total() const { return pausesMs + lineMs; }
    void add(const Mandate& m)
    {
        pausesMs += m.pausesMs;
        lineMs += m.lineMs;
    }
};

// An answered exchange: a request of `requestBytes`, a reply payload of
// `payload`, and the pause the caller makes between sending and receiving.
inline Mandate answered(int requestBytes, int payload, double charMs, int callerPauseMs = 0)
{
    using namespace solvex;
    Mandate m;
    m.pausesMs = requestBytes * LinkTiming::AfterByteWritten + callerPauseMs + LinkTiming::BeforeFirstRead +
                 kHeaderSize * LinkTiming::AfterHeaderByte + (payload + kCrcSize) * LinkTiming::AfterPayloadByte;
    m.lineMs = (requestBytes + kHeaderSize + payload + kCrcSize) * charMs;
    return m;
}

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

}  // namespace bench
