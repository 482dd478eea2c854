// A label of fixed width whose text may not fit (a status-bar panel naming a
// gateway and the cause) shows its whole text as a tooltip on hover.
#pragma once

class QLabel;

namespace solvex {

void showFullTextOnHover(QLabel* label);

}  // namespace solvex
