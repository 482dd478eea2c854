/*
 * Reads and writes the tool's INI settings. `load` clears every key and the remembered file
 * values, reads the file within a size limit and hands the bytes to `parseBytes`, which refuses
 * non-UTF-8 text before `parse` fills the keys. `save` writes `text` atomically unless the file
 * was not read or the keys equal what the file last held. Setters ignore out-of-range values, so a
 * key keeps its previous state.
 */
#include "shell/app_settings.h"

#include "platform/atomic_file.h"
#include "platform/file_error.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace solvex {

namespace {

// Gives no value for non-numbers or values outside [low, high]: for the port, "257" or "3a" is
// unset and "3" gives 3.
std::optional<int> intValue(const QString& text, int low, int high) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < low || n > high)
        return std::nullopt;
    return n;
}

// Only "1"/"0" exactly and "true"/"false" in any case count; "yes" or "2" leave the key unset.
std::optional<bool> boolValue(const QString& text) {
    if (text == QLatin1String("1") || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text == QLatin1String("0") || text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

}  // namespace

AppSettings AppSettings::inFolder(const QString& toolDir) {
    return AppSettings(QDir(toolDir).filePath(kFileName));
}

// An out-of-range port leaves the previous value, which may be unset.
void AppSettings::setNumbPort(int port) {
    if (port >= 1 && port <= kMaxPortNumber)
        numbPort_ = port;
}

void AppSettings::setSpeedPort(int position) {
    if (position >= kSpeedNotPicked && position <= 2)
        speedPort_ = position;
}

void AppSettings::load() {
    // Everything is reset first so a failed read keeps no values from an earlier load.
    numbPort_.reset();
    speedPort_.reset();
    base_.reset();
    notRead_.clear();
    onDisk_.reset();
    const FileReadResult read = readFileLimited(path_, kMaxFileSize);
    switch (read.status) {
    case FileReadResult::Status::Missing:
        return;  // the defaults; the file is created at the first close
    case FileReadResult::Status::TooLarge:
        notRead_ = QStringLiteral("файл больше %1 (%2)").arg(sizeText(kMaxFileSize), sizeText(read.size));
        return;
    case FileReadResult::Status::Failed:
        notRead_ = read.cause;
        return;
    case FileReadResult::Status::Read:
        // `onDisk_` is set only when the bytes were accepted; a refusal fills `notRead_` through
        // the pointer.
        if (parseBytes(read.bytes, &notRead_))
            onDisk_ = values();
        return;
    }
}

QString AppSettings::notReadMessage() const {
    if (notRead_.isEmpty())
        return {};
    return QStringLiteral("Файл настроек «%1» не прочитан: %2.\n\r"
                          "Используются настройки по умолчанию; файл оставлен как есть и не будет перезаписан.")
        .arg(QDir::toNativeSeparators(path_), notRead_);
}

bool AppSettings::parseBytes(const QByteArray& bytes, QString* why) {
    // Reset before the checks, so a refused file leaves every key unset.
    numbPort_.reset();
    speedPort_.reset();
    base_.reset();
    auto refuse = [&](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (bytes.size() > kMaxFileSize)
        return refuse(QStringLiteral("файл больше %1 (%2)").arg(sizeText(kMaxFileSize), sizeText(bytes.size())));
    // UTF-16 and UTF-32 (with or without a byte-order mark) put zero bytes
    // between the letters; an INI text of this tool has none.
    if (bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff") || bytes.contains('\0'))
        return refuse(QStringLiteral("файл не в кодировке UTF-8 (UTF-16 или не текст)"));
    parse(QString::fromUtf8(bytes));
    return true;
}

void AppSettings::parse(const QString& text) {
    numbPort_.reset();
    speedPort_.reset();
    base_.reset();
    // Section and key names are compared without regard to case, and the
    // first occurrence of a key counts, as INI readers do.
    bool seenNumb = false, seenSpeed = false, seenBase = false;
    QString section;
    // Turning every CR into LF splits CRLF, CR and LF files alike; the empty lines a CRLF leaves
    // are skipped below.
    const QStringList lines = QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        // A byte-order mark at the start of the first line is dropped before the line is read.
        if (line.startsWith(QChar(0xFEFF)))
            line = line.mid(1).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype end = line.indexOf(QLatin1Char(']'));
            // A header without a closing bracket gives an empty section, so its keys are ignored
            // until the next header.
            section = end > 0 ? line.mid(1, end - 1).trimmed().toLower() : QString();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines with no '=' or with an empty key are skipped.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (section == QLatin1String("port") && key == QLatin1String("numbport") && !seenNumb) {
            // The key is marked seen even when its value is unusable, so "NumbPort=abc" followed
            // by "NumbPort=3" leaves the port unset.
            seenNumb = true;
            numbPort_ = intValue(value, 1, kMaxPortNumber);
        } else if (section == QLatin1String("port") && key == QLatin1String("speedport") && !seenSpeed) {
            seenSpeed = true;
            speedPort_ = intValue(value, kSpeedNotPicked, 2);
        } else if (section == QLatin1String("options") && key == QLatin1String("base") && !seenBase) {
            seenBase = true;
            base_ = boolValue(value);
        }
    }
}

// Writes only the keys that are set, with CRLF endings; the [Port] section is left out when both
// its keys are unset, and a blank line separates the sections.
QString AppSettings::text() const {
    const QString eol = QStringLiteral("\r\n");
    QString out;
    if (numbPort_ || speedPort_) {
        out += QStringLiteral("[Port]") + eol;
        if (numbPort_)
            out += QStringLiteral("NumbPort=%1").arg(*numbPort_) + eol;
        if (speedPort_)
            out += QStringLiteral("SpeedPort=%1").arg(*speedPort_) + eol;
    }
    if (base_) {
        if (!out.isEmpty())
            out += eol;
        out += QStringLiteral("[Options]") + eol;
        out += QStringLiteral("Base=%1").arg(*base_ ? 1 : 0) + eol;
    }
    return out;
}

bool AppSettings::save(QString* error) {
    // While `notRead_` is set the result is true and nothing is written, even if keys were
    // changed.
    if (!notRead_.isEmpty())
        return true;  // not ours to replace: kept as it was found
    if (onDisk_ && *onDisk_ == values())
        return true;
    if (!writeFileAtomically(path_, text().toUtf8(), FileAccess::Default, error))
        return false;
    // Updated only after a successful write, so a failed write is tried again at the next save.
    onDisk_ = values();
    return true;
}

bool AppSettings::storePort(int port, int speedPosition, QString* error) {
    // An invalid port or speed keeps the stored value, and the file is still saved.
    setNumbPort(port);
    setSpeedPort(speedPosition);
    return save(error);
}

bool AppSettings::storeBase(bool on, QString* error) {
    setBase(on);
    return save(error);
}

}  // namespace solvex
