// The record numbers of a journal table as runs of consecutive numbers,
// "151-198 223-250": what a read kept and where its gaps are, in one line.
#pragma once

#include "journals/journal_read.h"

#include <QString>
#include <QStringList>

namespace testsupport {

inline QString numberRuns(const solvex::JournalTable& table)
{
    QStringList runs;
    int runStart = -1, previous = -1;
    for (const QStringList& row : table.rows) {
        const int n = row.value(0).toInt();
        if (n != previous + 1) {
            if (runStart >= 0)
                runs << QStringLiteral("%1-%2").arg(runStart).arg(previous);
            runStart = n;
        }
        previous = n;
    }
    if (runStart >= 0)
        runs << QStringLiteral("%1-%2").arg(runStart).arg(previous);
    return runs.join(QLatin1Char(' '));
}

}  // namespace testsupport
