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
//
// A file that exists but cannot be read as the tool's settings (larger than
// 64 KB, UTF-16 or other text with zero bytes, no access) is not the tool's
// to replace: every key stays unset, `notRead` says why, and the file is
// never written during the run.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace solvex {

class AppSettings {
public:
    static inline const QString kFileName = QStringLiteral("MyIni.ini");
    // The position SpeedPort holds when the operator never picked a speed.
    static constexpr int kSpeedNotPicked = -1;
    static constexpr int kMaxPortNumber = 256;
    // A settings file larger than this is not a settings file of this tool.
    static constexpr qint64 kMaxFileSize = 64 * 1024;

    AppSettings() = default;
    // Settings of the file `filePath` (not read yet: call `load`).
    explicit AppSettings(QString filePath) : path_(std::move(filePath)) {}
    // The settings file in the tool's folder.
    static AppSettings inFolder(const QString& toolDir);

    QString filePath() const { return path_; }

    // Reads the file; unusable keys become unset. Never fails; a file that
    // could not be read is kept (see `notRead`).
    void load();
    // Why the file that exists was not read; empty when it was read or
    // there is none. While set, `save` writes nothing.
    QString notRead() const { return notRead_; }
    // The start-up message about a file that was not read; empty otherwise.
    QString notReadMessage() const;
    // Writes the file with the keys that are set. On failure returns false
    // and, when `error` is given, a message naming the file and the cause.
    // A file that was not read is left as it is (true, nothing written), and
    // so is a file whose values are already these: the values read (or last
    // written) are compared, not the bytes, so a file with comments, other
    // sections or another layout stays byte for byte as it is while nothing
    // changed, and an unchanged setting costs no write and no message on a
    // full disk.
    bool save(QString* error = nullptr);

    // The file's bytes as `load` takes them: false (and every key unset)
    // when they are not the tool's settings text, with `why` set.
    bool parseBytes(const QByteArray& bytes, QString* why = nullptr);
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
    struct Values {
        std::optional<int> numbPort;
        std::optional<int> speedPort;
        std::optional<bool> base;
        bool operator==(const Values&) const = default;
    };
    Values values() const { return {numbPort_, speedPort_, base_}; }

    QString path_;
    QString notRead_;
    // The values the file holds, as last read or written; empty when there
    // is no file.
    std::optional<Values> onDisk_;
    std::optional<int> numbPort_;
    std::optional<int> speedPort_;
    std::optional<bool> base_;
};

}  // namespace solvex
