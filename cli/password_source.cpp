/*
 * Reads, checks and picks a meter's password from a password file, the environment variable or a
 * terminal prompt. readPasswordFile fills a PasswordBook, and passwordFor later looks a meter up
 * by factory number, falling back to the common line. Every source holds a password to
 * isPasswordText, so a file line, the variable and the command-line rules share one format. A
 * refusal comes back as false with a message that names the file or variable and line number but
 * never the text read.
 */
#include "cli/password_source.h"

#include "platform/file_error.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace solvex::cli {

// Keys are built with QString::number, as readPasswordFile stores them, so meter 123 finds a line
// written "00123 4567". A meter without a line of its own, or with no factory number known, gets
// the common password, which may be empty.
std::optional<QString> PasswordBook::passwordFor(std::optional<std::uint32_t> factoryNumber) const
{
    if (factoryNumber) {
        const auto it = byFactory.constFind(QString::number(*factoryNumber));
        if (it != byFactory.constEnd())
            return *it;
    }
    return common;
}

bool isPasswordText(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{1,8}$"));
    return re.match(text).hasMatch();
}

bool readPasswordFile(const QString& path, PasswordBook& book, QString* error)
{
    auto fail = [&](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return fail(QStringLiteral("Файл пароля «%1» не найден.").arg(path));
    // Any group or other permission bit refuses the file, even read-only ones. For example, mode
    // 0640 fails and 0600 or 0400 passes. The check is made on the path before the file is opened.
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        return fail(QStringLiteral("Файл пароля «%1» доступен не только владельцу; пароль из него не берется. "
                                   "Выполните: chmod 600 %1")
                        .arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Файл пароля «%1» не читается: %2.").arg(path, fileErrorCause(file.error())));
    // Only the first 64 KiB are taken.
    const QStringList lines = QString::fromUtf8(file.read(64 * 1024)).split(QLatin1Char('\n'));
    PasswordBook read;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList parts = line.split(QRegularExpression(QStringLiteral("\\s+")));
        // A line is either one password or exactly two fields. In the two-field form, a first
        // field that is not a number, or is 0, parses to 0 and is refused. Three or more fields
        // are refused.
        const bool ok = parts.size() == 1 ? isPasswordText(parts[0])
                                          : parts.size() == 2 && !parts[0].isEmpty() &&
                                                parts[0].toULongLong() > 0 && isPasswordText(parts[1]);
        if (!ok)
            return fail(QStringLiteral("Файл пароля «%1», строка %2: нужен пароль (до 8 цифр) или "
                                       "«заводской_номер пароль».")
                            .arg(path)
                            .arg(i + 1));
        // A later common line replaces an earlier one, and a repeated factory number keeps its
        // last password.
        if (parts.size() == 1)
            read.common = parts[0];
        else
            read.byFactory.insert(QString::number(parts[0].toULongLong()), parts[1]);
    }
    if (read.isEmpty())
        return fail(QStringLiteral("В файле пароля «%1» нет пароля.").arg(path));
    // The caller's book changes only on success and is left as it was on any refusal.
    book = read;
    return true;
}

bool passwordFromEnvironment(std::optional<QString>& password, QString* error)
{
    // Reset first so that an unset or empty variable gives true with no password, which is not a
    // refusal.
    password.reset();
    const char* value = std::getenv(kPasswordVariable);
    if (!value || !*value)
        return true;
    const QString text = QString::fromLocal8Bit(value).trimmed();
    if (!isPasswordText(text)) {
        if (error)
            *error = QStringLiteral("%1: нужен пароль до 8 цифр.").arg(QLatin1String(kPasswordVariable));
        return false;
    }
    password = text;
    return true;
}

bool canPrompt() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<QString> promptPassword(const QString& prompt)
{
    if (!canPrompt())
        return std::nullopt;
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    termios old {};
    const bool terminal = ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (terminal) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the newline, so the cursor leaves the prompt line although the typed
        // digits are hidden. TCSAFLUSH drops input typed before the prompt.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    char buffer[128] = {};
    const bool got = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
    if (terminal)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    // trimmed() removes the newline that fgets keeps.
    QString text = got ? QString::fromLocal8Bit(buffer).trimmed() : QString();
    // The typed bytes are not left in memory longer than needed.
    std::fill(std::begin(buffer), std::end(buffer), '\0');
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

}  // namespace solvex::cli
