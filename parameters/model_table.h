// The meter model table `T_ID`: firmware identifier -> number of phases,
// display variant and the measurements the model can read.
//
// Ten fields named "0".."9" (titles in `columnTitles`). The table lives in
// Sys/"T_ID vers1_1.cds"; when that file is missing it is made from the two
// built-in rows. A file shipped with the tool may hold more rows, among them
// rows whose field "3" is "0": identifiers the tool does not know (a row with
// identifier "0.0.0.0" catches every identifier the table lacks).
//
// After `Locate_TableID` the table is filtered to the rows of the located
// identifier; the first of them is the visible row read by the LCD and
// measurement pages.
#pragma once

#include "platform/table_file.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace solvex {

// One row of `T_ID`, read as the pages need it.
struct MeterModel {
    QString identifier;       // "1": firmware identifier, e.g. "1.11.1.1"
    QString phases;           // "2": "1" single-phase, "3" three-phase
    QString display;          // "3": display variant "1" or "2"; "0" unknown identifier
    bool temperature = false; // "4"
    bool frequency = false;   // "5"
    bool power = false;       // "6"
    bool current = false;     // "7"
    bool voltage = false;     // "8"
    bool phaseAngle = false;  // "9"

    bool isUnknown() const { return display == QLatin1String("0"); }
    bool isThreePhase() const { return phases == QLatin1String("3"); }
};

class ModelTable {
public:
    static inline const QString kFileName = QStringLiteral("T_ID vers1_1.cds");
    // A model table of even ten thousand models is a few hundred kilobytes;
    // a larger file is refused unread.
    static constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;
    // The located identifier when the table has no row for the meter's.
    static inline const QString kUnknownIdentifier = QStringLiteral("0.0.0.0");
    static constexpr int kFieldCount = 10;

    static QList<FieldDef> fieldDefs();
    // Grid titles of fields "0".."9".
    static QStringList columnTitles();
    // Replaces the rows of `table` (made from `fieldDefs`) by the two built-in rows.
    static void fillBuiltIn(TableFile& table);

    // The built-in rows, not bound to a file, filter off.
    ModelTable();

    // Start-up: loads Sys/"T_ID vers1_1.cds" or, when missing, saves the
    // built-in rows there. A damaged file is kept aside and the built-in rows
    // are used; the result's message says so.
    TableOpenResult open(const QString& sysDir);
    QString filePath() const { return path_; }
    // Reads Sys/"T_ID vers1_1.cds" when it exists and loads, without ever
    // writing: a program that only reads meters leaves the tool's files as
    // they are. Otherwise the built-in rows stay (false, with the reason in
    // `error` when the file exists but does not load).
    bool loadWithoutWriting(const QString& sysDir, QString* error = nullptr);

    // Looks, with the filter off, for the row whose field "1" equals
    // `identifier`. Returns the located identifier: `identifier` when found,
    // "0.0.0.0" otherwise. Then filters the table to the rows whose field "1"
    // equals the located identifier (none, when the table has no "0.0.0.0" row).
    QString Locate_TableID(const QString& identifier);
    QString locatedIdentifier() const { return located_; }

    // The visible row: the first row the filter shows (before any
    // `Locate_TableID` the filter is off and this is the table's first row).
    // Empty when the filter shows nothing.
    std::optional<MeterModel> visibleModel() const;

    const TableFile& table() const { return table_; }

private:
    TableFile table_;
    QString path_;
    QString located_;
};

}  // namespace solvex
