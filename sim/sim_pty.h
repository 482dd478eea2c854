// Serving a bus of simulated meters on a pseudo-terminal in real time, so
// that the tool (or any program) can open it like a serial port.
//
// The server keeps the slave side open itself, in raw mode, so the tool's
// bytes pass untouched and the terminal does not hang up when the tool
// closes its end. The tool's bytes reach the bus paced at the character
// time of the speed the tool set on the port; the meters' bytes are handed
// to the tool one by one when their characters end on the simulated line.
#pragma once

#include "sim/sim_bus.h"

#include <QString>

#include <cstdint>
#include <map>

namespace solvex::sim {

struct PtyOptions {
    int baud = 9600;      // the meters' speed
    QString linkPath;     // symbolic link to the slave device; empty: none
    bool echo = false;    // hand the tool's bytes back to it (a two-wire adapter)
    bool verbose = false; // frames in and out, in hex with times, on stderr
};

class PtyServer {
public:
    PtyServer(SimBus& bus, PtyOptions options);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Opens the pseudo-terminal and makes the link. An existing symbolic
    // link at the path is replaced; any other file there is left alone and
    // the start fails.
    bool start(QString* error);
    QString slaveName() const { return slaveName_; }

    // Serves until `stopFd` becomes readable (the signal handler's pipe).
    void run(int stopFd);
    // Removes the link if it still points to this server's terminal.
    void removeLink();

    // Line time: milliseconds since the server was made.
    LineMs nowMs() const;

private:
    void takeInput(LineMs now);
    bool sendDue(LineMs now);
    int toolBaud() const;
    void log(LineMs at, char direction, const QByteArray& bytes, const char* note = "") const;

    SimBus& bus_;
    PtyOptions options_;
    int masterFd_ = -1;
    int slaveFd_ = -1;
    QString slaveName_;
    bool linked_ = false;
    std::int64_t startNs_ = 0;
    LineMs lastArrivalMs_ = -1e18;
    std::multimap<LineMs, std::uint8_t> due_;  // meter bytes and when they reach the tool
};

// Makes `path` a symbolic link to `target`, replacing a symbolic link that
// is already there but nothing else.
bool makeLink(const QString& path, const QString& target, QString* error);

}  // namespace solvex::sim
