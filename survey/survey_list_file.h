// The meters listed for a port, kept between runs: one factory number per
// line in "<DataCounter>/Опрос линии COMn.txt" (UTF-8, LF line ends). The
// file is written atomically on every change of the list; a file that is
// not such a list is kept aside ("….damaged-<time>") and the message says
// so, so it is never overwritten silently.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace solvex {

// "<dataCounterDir>/Опрос линии COM3.txt".
QString surveyListPath(const QString& dataCounterDir, int portNumber);

struct SurveyListLoad {
    QList<std::uint32_t> numbers;
    // Empty when the list was read or there was none; else why the file was
    // not used (and where it was kept).
    QString message;
    // A file is there that was not read and could not be kept aside: the
    // list is not saved over it.
    bool keepFile = false;
};

SurveyListLoad loadSurveyList(const QString& path);
// False with the writer's message in `error`.
bool saveSurveyList(const QString& path, const QList<std::uint32_t>& numbers, QString* error = nullptr);

}  // namespace solvex
