// Workbooks the tool wrote, read back by an independent reader: Python's
// xlrd through tests/xls_read.py, as JSON (sheets, rows, merges, widths,
// cell texts and formats).
#pragma once

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

namespace testsupport {

// Runs the reader on the workbook with any extra arguments and waits up to two minutes. A failed
// start, a timeout or a nonzero exit logs the reader's stderr and returns an empty object, so
// every lookup below then gives empty text, -9 formats or no sheets.
inline QJsonObject readBack(const QString& path, const QStringList& extra = {})
{
    // Debian's python3-xlrd belongs to the system's interpreter.
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                             : QStringLiteral("python3");
    QProcess p;
    p.start(python, QStringList{QStringLiteral(SOLVEX_SOURCE_DIR "/tests/xls_read.py"), path} + extra);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    // Output that is not a JSON object also ends up as an empty object.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

inline QString cellText(const QJsonObject& sheet, int row, int column)
{
    // Cells are keyed "row,column", and element 0 of each entry is its text. An absent cell reads
    // as an empty string.
    return sheet.value(QStringLiteral("cells"))
        .toObject()
        .value(QStringLiteral("%1,%2").arg(row).arg(column))
        .toArray()
        .at(0)
        .toString();
}

// hAlign, vAlign, border style, border colour of a cell.
inline QList<int> cellFormat(const QJsonObject& sheet, int row, int column)
{
    const QJsonArray a =
        sheet.value(QStringLiteral("cells")).toObject().value(QStringLiteral("%1,%2").arg(row).arg(column)).toArray();
    // -9 stands for a field the entry lacks, so an absent cell gives {-9, -9, -9, -9}.
    return {a.at(1).toInt(-9), a.at(2).toInt(-9), a.at(3).toInt(-9), a.at(4).toInt(-9)};
}

inline QStringList sheetNames(const QJsonObject& book)
{
    QStringList names;
    for (const QJsonValue& s : book.value(QStringLiteral("sheets")).toArray())
        names << s.toObject().value(QStringLiteral("name")).toString();
    return names;
}

inline QJsonObject sheetAt(const QJsonObject& book, int index)
{
    return book.value(QStringLiteral("sheets")).toArray().at(index).toObject();
}

inline QString mergedText(const QJsonObject& sheet)
{
    QStringList out;
    for (const QJsonValue& m : sheet.value(QStringLiteral("merged")).toArray()) {
        const QJsonArray a = m.toArray();
        // Each merge holds first row, end row, first column and end column. The ends lose one so
        // they print inclusive, so [2, 4, 0, 3] becomes "2-3:0-2".
        out << QStringLiteral("%1-%2:%3-%4").arg(a[0].toInt()).arg(a[1].toInt() - 1).arg(a[2].toInt()).arg(a[3].toInt() - 1);
    }
    // Sorting as strings makes the text independent of the order the reader listed the merges in.
    out.sort();
    return out.join(QLatin1Char(' '));
}

}  // namespace testsupport
