// AppSettings: the settings file MyIni.ini beside the executable.
//
//   [Port]
//   NumbPort=3        number n of the port COMn last selected
//   SpeedPort=1       position in the speed list: 0 = 2400, 1 = 4800, 2 = 9600, -1 none picked
//   [Options]
//   Base=1            "Сохранять в файл" of the password dialog, 1 or 0
//
// Reading is tolerant: a missing file, section or key, or a value that makes
// no sense, leaves that key unset and the caller keeps its default. Writing
// replaces the whole file atomically with exactly the keys that are set,
// nothing else. The window writes NumbPort and SpeedPort when it closes; the
// password dialog writes Base whenever it closes.
#pragma once

#include <QString>

#include <optional>

namespace solvex {

class AppSettings {
public:
    static inline const QString kFileName = QStringLiteral("MyIni.ini");
    // The position SpeedPort holds when the operator never picked a speed.
    static constexpr int kSpeedNotPicked = -1;
    static constexpr int kMaxPortNumber = 256;

    AppSettings() = default;
    // Settings of the file `filePath` (not read yet: call `load`).
    explicit AppSettings(QString filePath) : path_(std::move(filePath)) {}
    // The settings file in the tool's folder.
    static AppSettings inFolder(const QString& toolDir);

    QString filePath() const { return path_; }

    // Reads the file; unusable keys become unset. Never fails.
    void load();
    // Writes the file with the keys that are set. On failure returns false
    // and, when `error` is given, a message naming the file.
    bool save(QString* error = nullptr) const;

    // Parses INI text (as `load` does) and gives the text `save` writes.
    void parse(const QString& text);
    QString text() const;

    // Port/NumbPort: 1..kMaxPortNumber.
    std::optional<int> numbPort() const { return numbPort_; }
    void setNumbPort(int port);
    // Port/SpeedPort: -1..2.
    std::optional<int> speedPort() const { return speedPort_; }
    void setSpeedPort(int position);
    // Options/Base; unchecked when unset.
    std::optional<bool> storedBase() const { return base_; }
    bool base() const { return base_.value_or(false); }
    void setBase(bool on) { base_ = on; }

    // The window's close: stores the port and speed and writes the file.
    bool storePort(int port, int speedPosition, QString* error = nullptr);
    // The password dialog's close: stores "Сохранять в файл" and writes the file.
    bool storeBase(bool on, QString* error = nullptr);

private:
    QString path_;
    std::optional<int> numbPort_;
    std::optional<int> speedPort_;
    std::optional<bool> base_;
};

}  // namespace solvex
