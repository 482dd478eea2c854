// Texts as the tool stores them and as widgets show them.
//
// The tool's captions and hints separate their lines by the two characters
// LF then CR ("\n\r"). A widget must show each such pair as one line break,
// so every text goes through `uiText` on its way to a widget.
#pragma once

#include <QString>

namespace solvex {

// "\n\r" pairs become a single "\n"; a lone "\r" left over is dropped.
inline QString uiText(QString text)
{
    text.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    text.remove(QLatin1Char('\r'));
    return text;
}

}  // namespace solvex
