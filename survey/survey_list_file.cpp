/*
 * Keeps a port's survey list as a text file of factory numbers: surveyListPath names it,
 * loadSurveyList reads and checks it, and saveSurveyList writes the whole list at once. A load
 * that finds anything but such a list drops all numbers and tries to move the file aside. When
 * that also fails, keepFile tells the caller not to save over it.
 */
#include "survey/survey_list_file.h"

#include "platform/atomic_file.h"

#include <QDir>
#include <QStringList>

namespace solvex {

namespace {
// Sixty meters on a line take some 600 bytes; anything far larger is no list.
constexpr qint64 kMaxListBytes = 64 * 1024;
}  // namespace

QString surveyListPath(const QString& dataCounterDir, int portNumber)
{
    // The port number goes into the file name, so each port keeps its own list, e.g. port 3 gives
    // "Опрос линии COM3.txt".
    return QDir(dataCounterDir).filePath(QStringLiteral("Опрос линии COM%1.txt").arg(portNumber));
}

SurveyListLoad loadSurveyList(const QString& path)
{
    SurveyListLoad load;
    const FileReadResult file = readFileLimited(path, kMaxListBytes);
    switch (file.status) {
    case FileReadResult::Status::Missing:
        // No file yet gives an empty list with no message, and keepFile stays false, so the first
        // save creates the file.
        return load;
    case FileReadResult::Status::Failed:
        load.message = QStringLiteral("Список счетчиков линии не прочитан: %1").arg(file.cause);
        // The file exists but could not be read, so saving over it could lose a list; keepFile
        // prevents that.
        load.keepFile = true;
        return load;
    case FileReadResult::Status::TooLarge:
    case FileReadResult::Status::Read:
        break;
    }
    // A file over kMaxListBytes is not parsed at all and goes straight to the damaged path below.
    bool damaged = file.status == FileReadResult::Status::TooLarge;
    if (!damaged) {
        const QStringList lines = QString::fromUtf8(file.bytes).split(QLatin1Char('\n'));
        for (QString line : lines) {
            line = line.trimmed();
            if (line.isEmpty())
                continue;
            bool ok = false;
            const qulonglong n = line.toULongLong(&ok);
            // A line not starting with a digit (a sign, for one) is refused, as are 0 and values
            // above 32 bits; one bad line marks the whole file damaged.
            if (!ok || n == 0 || n > 0xFFFFFFFFull || !line.front().isDigit()) {
                damaged = true;
                break;
            }
            // Repeated numbers are taken once, in their first place.
            if (!load.numbers.contains(std::uint32_t(n)))
                load.numbers << std::uint32_t(n);
        }
    }
    if (!damaged)
        return load;
    // A damaged file yields no numbers at all, so nothing half-read reaches the table.
    load.numbers.clear();
    QString error;
    const QString aside = keepAside(path, &error);
    load.keepFile = aside.isEmpty();
    load.message = aside.isEmpty()
                       ? QStringLiteral("Файл «%1» не является списком счетчиков и не будет изменен: %2")
                             .arg(QDir::toNativeSeparators(path), error)
                       : QStringLiteral("Файл «%1» не является списком счетчиков: он сохранен как «%2», список "
                                        "начат заново")
                             .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(aside));
    return load;
}

bool saveSurveyList(const QString& path, const QList<std::uint32_t>& numbers, QString* error)
{
    QByteArray data;
    for (std::uint32_t n : numbers)
        data += QByteArray::number(n) + '\n';
    return writeFileAtomically(path, data, FileAccess::Default, error);
}

}  // namespace solvex
