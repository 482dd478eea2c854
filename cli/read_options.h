// What `solvex-read` is asked to do: its command line, checked.
//
//   solvex-read [--port COMn|DEVICE] [--baud N] [--address N | --factory N | --all]
//               [--format json|csv] [--output FILE] [--last K]
//               [--record [--password-file FILE]] [--folder DIR] [--trace]
//               ITEM...
//   ITEM: identity | clock | energy | measurements | journal 3|7|8 | tariff
//
// Parsing never touches a port or a file; a wrong command line gives the
// message of what is wrong, and the program prints it with the usage text.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class QCommandLineParser;

namespace solvex::cli {

enum class Item { Identity, Clock, Energy, Measurements, Journal, Tariff };

struct ItemRequest {
    Item item = Item::Identity;
    int journal = 0;  // 3, 7 or 8 for Item::Journal
    // "identity", "clock", "energy", "measurements", "journal3", "tariff":
    // the item's key in the output.
    QString key() const;
    friend bool operator==(const ItemRequest&, const ItemRequest&) = default;
};

// How the meter (or the meters) on the line are found.
enum class Addressing {
    LinkCheck,  // one meter on the line: the link check learns its address
    Address,    // --address N
    Factory,    // --factory N: the address asked by the factory number
    All,        // --all: every meter of the register, each by its factory number
};

enum class OutputFormat { Json, Csv };

struct ReadOptions {
    // The port as given: "COM3", "COM 3", "3" or a device path; empty when
    // not given (the window's last port from MyIni.ini is used then).
    QString port;
    std::optional<int> baud;
    Addressing addressing = Addressing::LinkCheck;
    std::uint32_t address = 0;
    std::uint32_t factoryNumber = 0;
    QList<ItemRequest> items;
    std::optional<int> lastRecords;  // --last K
    OutputFormat format = OutputFormat::Json;
    QString outputFile;
    bool record = false;
    QString passwordFile;
    QString folder;  // --folder: the tool's folder instead of the usual one
    bool trace = false;
};

// The port named by a --port text: a COM number, or a device path.
struct PortChoice {
    int number = 0;      // COMn; 0 when a device path is given
    QString devicePath;  // an absolute or relative path to a device
};
// "COM3", "com 3", "3" -> 3; a text with "/" -> the path; empty otherwise.
std::optional<PortChoice> parsePortText(const QString& text);

// Baud rates the meters speak.
bool isSupportedBaud(int baud);

struct ParseOutcome {
    enum class Action { Run, Help, Version, Usage };
    Action action = Action::Usage;
    ReadOptions options;
    QString error;  // with Usage: what is wrong, one line, Russian
};

// Sets up `parser` with the program's options and arguments (Russian
// descriptions, English option names).
void describeOptions(QCommandLineParser& parser);
// The help text: the parser's own, then the items, the exit statuses and
// where passwords come from.
QString helpText(QCommandLineParser& parser);

// Parses `arguments` (program name first).
ParseOutcome parseArguments(QCommandLineParser& parser, const QStringList& arguments);

// Exit statuses, as the help text, the manual page and the README list them.
namespace ExitStatus {
inline constexpr int AllRead = 0;
inline constexpr int FileFailed = 1;  // --output, standard output or the register could not be written
inline constexpr int Usage = 2;
inline constexpr int PortFailed = 3;
inline constexpr int NoAnswer = 4;  // silence, or replies that could not be used
inline constexpr int Refused = 5;
inline constexpr int WrongPassword = 6;
inline constexpr int Partial = 7;   // at least one item read, not all
inline constexpr int RegisterUnreadable = 8;  // the meter table cannot be read or used
// Interrupted before anything was read: 128 + the signal, as a shell reports
// a program its signal ended.
constexpr int interruptedBy(int signal) { return 128 + signal; }
}  // namespace ExitStatus

}  // namespace solvex::cli
