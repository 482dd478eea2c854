// solvex-meter-sim: a line of simulated meters on a pseudo-terminal.
//
//   solvex-meter-sim [--state FILE.json | --preset NAME] [--baud N]
//                    [--link PATH] [--fault FAULT]... [--echo] [--verbose]
//
// Prints "ready /dev/pts/N -> PATH" (or "ready /dev/pts/N") on stdout once
// the terminal can be opened, serves until SIGINT or SIGTERM, then removes
// its link. See sim/README.md for the state file and the fault syntax.
#include "sim/sim_bus.h"
#include "sim/sim_pty.h"
#include "sim/sim_state.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace solvex;
using namespace solvex::sim;

namespace {

// Self-pipe: the signal handler writes to end 1 and server.run waits on end 0, so a stop signal
// reaches the serving loop without work inside the handler.
int stopPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    // Only write() is called here, which POSIX allows in a signal handler. With the nonblocking
    // end, a full pipe drops the byte instead of blocking, and one pending byte already means
    // stop.
    [[maybe_unused]] const ssize_t ignored = write(stopPipe[1], &byte, 1);
}

bool installStopSignals()
{
    if (pipe(stopPipe) != 0)
        return false;
    fcntl(stopPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // SIGHUP stops the server too, for example when the terminal running it closes.
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    // Ignored so that writing to a peer that has gone away returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

int failWith(const QString& message)
{
    std::fprintf(stderr, "solvex-meter-sim: %s\n", message.toLocal8Bit().constData());
    // Exit code 2 marks a usage or start-up failure; a normal stop returns 0.
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    // No event loop runs; the application object names the program in the help text.
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A line of simulated meters served on a pseudo-terminal."));
    const QCommandLineOption stateOption(QStringLiteral("state"), QStringLiteral("Line state (JSON)."), QStringLiteral("file"));
    const QCommandLineOption presetOption(QStringLiteral("preset"),
                                          QStringLiteral("Built-in line: %1.").arg(presetNames().join(QStringLiteral(", "))),
                                          QStringLiteral("name"));
    const QCommandLineOption baudOption(QStringLiteral("baud"), QStringLiteral("Line speed (default 9600)."), QStringLiteral("n"));
    const QCommandLineOption linkOption(QStringLiteral("link"), QStringLiteral("Symbolic link to the terminal."), QStringLiteral("path"));
    const QCommandLineOption faultOption(QStringLiteral("fault"), QStringLiteral("KIND[:WHAT[:COUNT[:ARG]]]; repeatable."),
                                         QStringLiteral("fault"));
    const QCommandLineOption echoOption(QStringLiteral("echo"), QStringLiteral("Echo the tool's bytes back to it."));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"), QStringLiteral("Frames in and out on stderr."));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("This help."));
    parser.addOptions({stateOption, presetOption, baudOption, linkOption, faultOption, echoOption, verboseOption, helpOption});
    if (!parser.parse(arguments))
        return failWith(parser.errorText());
    if (parser.isSet(helpOption)) {
        std::printf("%s", parser.helpText().toLocal8Bit().constData());
        return 0;
    }
    // The simulator takes options only; any leftover word is rejected.
    if (!parser.positionalArguments().isEmpty())
        return failWith(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

    const QDateTime now = wallClockNow();
    QString error;
    std::optional<LineState> line;
    if (parser.isSet(stateOption)) {
        if (parser.isSet(presetOption))
            return failWith(QStringLiteral("give --state or --preset, not both"));
        // --state and --preset exclude each other; a file that fails to load leaves line empty,
        // with the loader's message in error.
        line = loadLineState(parser.value(stateOption), now, &error);
    } else {
        // Without --state, the preset named by --preset is used, or the one called default when
        // neither is given; an unknown name leaves line empty.
        line = presetLine(parser.isSet(presetOption) ? parser.value(presetOption) : QStringLiteral("default"), now);
        if (!line)
            error = QStringLiteral("unknown preset %1; known: %2")
                        .arg(parser.value(presetOption), presetNames().join(QStringLiteral(", ")));
    }
    if (!line)
        return failWith(error);
    // Each --fault is appended after any faults the state file brought, in command-line order; the
    // first one that fails to parse ends the run.
    for (const QString& text : parser.values(faultOption)) {
        const auto fault = Fault::parse(text, &error);
        if (!fault)
            return failWith(QStringLiteral("--fault %1: %2").arg(text, error));
        line->faults.push_back(*fault);
    }

    PtyOptions options;
    // Speed comes from the state file, else 9600. --baud overrides it but accepts only 2400, 4800
    // or 9600, so --baud 19200 fails with code 2.
    options.baud = line->baud != 0 ? line->baud : 9600;
    if (parser.isSet(baudOption)) {
        bool ok = false;
        options.baud = parser.value(baudOption).toInt(&ok);
        if (!ok || (options.baud != 2400 && options.baud != 4800 && options.baud != 9600))
            return failWith(QStringLiteral("--baud must be 2400, 4800 or 9600"));
    }
    options.linkPath = parser.value(linkOption);
    options.echo = line->echo || parser.isSet(echoOption);
    options.verbose = parser.isSet(verboseOption);
    // The chosen speed is written back into the line, so the bus compares the tool's speed with
    // the same value the terminal uses.
    line->baud = options.baud;

    // Set up before the server starts, so a signal arriving during start-up is already caught.
    if (!installStopSignals())
        return failWith(QStringLiteral("cannot set up signal handling"));
    SimBus bus(*line);
    bus.setLogLimit(1000);  // the server may run for days
    PtyServer server(bus, options);
    if (!server.start(&error))
        return failWith(error);

    if (options.verbose) {
        for (const SimMeter& meter : bus.meters())
            std::fprintf(stderr, "meter %s: address %u, factory number %u, password %llu\n",
                         meter.state().name.toLocal8Bit().constData(), addressNumber(meter.address()),
                         meter.factoryNumber(), static_cast<unsigned long long>(meter.state().password));
        for (const Fault& fault : bus.faults())
            std::fprintf(stderr, "fault %s\n", fault.text().toLocal8Bit().constData());
    }
    if (options.linkPath.isEmpty())
        std::printf("ready %s\n", server.slaveName().toLocal8Bit().constData());
    else
        std::printf("ready %s -> %s\n", server.slaveName().toLocal8Bit().constData(),
                    options.linkPath.toLocal8Bit().constData());
    // When stdout is a pipe it is block-buffered, and a reader waiting for the ready line would
    // otherwise not see it.
    std::fflush(stdout);

    server.run(stopPipe[0]);
    // Runs after run returns on a stop byte, removing the link made for --link.
    server.removeLink();
    return 0;
}
