// Windows-1251, the code page of the tool's texts and exchange files
// (schedule files, spreadsheets). Qt has no codec for it, so the 128 upper
// code points are mapped here by a table.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace solvex::cp1251 {

// Every byte has a character: 0x98, which the code page leaves unassigned,
// decodes to U+0098, so decoding never fails and re-encoding gives the same
// bytes back.
QString decode(QByteArrayView bytes);

// A character the code page cannot hold becomes '?' (one per code point, a
// surrogate pair included); `lossless`, when given, is set to false then.
QByteArray encode(QStringView text, bool* lossless = nullptr);

}  // namespace solvex::cp1251
