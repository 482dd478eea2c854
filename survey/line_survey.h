// The line survey: every listed meter read one after the other, read-only
// (no password, nothing written), each found by its factory number, then its
// identity, clock and energy, through the per-meter read the command-line
// reader uses (survey/meter_read.h). A meter that is silent, refuses or
// sends a damaged reply is reported with its cause and the survey goes on
// with the next; a cancel ends it between exchanges.
#pragma once

#include "survey/survey_table.h"

#include <QDateTime>
#include <QList>

#include <cstdint>
#include <functional>

namespace solvex {

class MeterLink;
class ModelTable;
class OperationProgress;

struct LineSurvey {
    // The PC time the survey began and ended.
    QDateTime startedAt;
    QDateTime endedAt;
    // One reading per meter the survey came to, in the order of the list.
    QList<SurveyReading> readings;
    // Meters the survey did not come to (a cancel), in the order of the list.
    QList<std::uint32_t> notReached;
    bool cancelled = false;
    // Every listed meter was read completely.
    bool complete() const;
};

// "Опрос: счетчик 20210002 (2 из 3)" steps on `progress`, one per meter
// (and the reads' own steps between).
LineSurvey surveyLine(MeterLink& link, ModelTable& models, const QList<std::uint32_t>& factoryNumbers,
                      OperationProgress& progress, const std::function<QDateTime()>& pcClock);

}  // namespace solvex
