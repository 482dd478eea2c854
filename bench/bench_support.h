// What the benchmarks share: the processor time of this process and the
// simulator program serving a pseudo-terminal.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <ctime>

namespace bench {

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
