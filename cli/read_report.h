// The reader's result as one document: JSON (everything, typed) or CSV (the
// rows of one table item, one header row), and the exit status that sums up
// how the meters were read.
#pragma once

#include "cli/meter_result.h"
#include "cli/read_options.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace solvex::cli {

struct ReadReport {
    const ReadOptions* options = nullptr;
    QString portName;
    QString device;
    int baud = 9600;
    QDateTime started;
    QDateTime finished;
    bool interrupted = false;
    QList<MeterResult> meters;

    // 0 when every item of every meter was read; otherwise the status of
    // what went wrong (ExitStatus), "partial" when some was read.
    int exitStatus() const;
    QString resultName() const;

    QByteArray json() const;
    // UTF-8 CSV, comma separated, quoted where needed, CRLF line ends; the
    // first column is the meter's factory number.
    QByteArray csv() const;
};

// One CSV field, quoted when it holds a comma, a quote or a line break.
QString csvField(const QString& text);

}  // namespace solvex::cli
