// A simulator fault from its text form, for tests that script a line.
#pragma once

#include "sim/sim_fault.h"

#include <QtGlobal>

namespace testsupport {

// The fault written as on the simulator's command line; a typo in a test
// stops the test program at once.
inline solvex::sim::Fault fault(const QString& text)
{
    QString error;
    const auto f = solvex::sim::Fault::parse(text, &error);
    if (!f)
        qFatal("bad fault %s: %s", qPrintable(text), qPrintable(error));
    return *f;
}

}  // namespace testsupport
