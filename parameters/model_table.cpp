/*
 * Defines the ten-field T_ID table, fills it with built-in rows, binds it to the Sys file and
 * selects a model row by firmware identifier. open and loadWithoutWriting both drop any filter and
 * located identifier first. Locate_TableID then installs a filter, and visibleModel reads through
 * it, so what visibleModel returns depends on the last locate.
 */
#include "parameters/model_table.h"

#include <QDir>
#include <QFileInfo>

namespace solvex {

QList<FieldDef> ModelTable::fieldDefs() {
    QList<FieldDef> fields;
    for (int i = 0; i < kFieldCount; ++i)
        fields.append(FieldDef{QString::number(i), i < 4 ? FieldType::String : FieldType::Boolean, 0});
    return fields;
}

QStringList ModelTable::columnTitles() {
    return {QStringLiteral("ID_B"), QStringLiteral("ID_S"), QStringLiteral("Phaza 1/3"),
            QStringLiteral("ЖКИ"),  QStringLiteral("Темпер"), QStringLiteral("Частота"),
            QStringLiteral("P"),    QStringLiteral("I"),    QStringLiteral("U"),
            QStringLiteral("phi")};
}

void ModelTable::fillBuiltIn(TableFile& table) {
    table.clearRows();
    // "0" (ID_B) is left empty; "1" ID_S; "2" phases; "3" display variant;
    // "4".."9": temperature, frequency, P, I, U, phi.
    table.appendRow({QVariant(), QStringLiteral("1.11.1.1"), QStringLiteral("1"), QStringLiteral("1"),
                     true, true, true, true, true, false});
    table.appendRow({QVariant(), QStringLiteral("1.11.2.1"), QStringLiteral("3"), QStringLiteral("2"),
                     true, false, true, true, true, false});
}

ModelTable::ModelTable() : table_(fieldDefs()) {
    // The size limit is set before any load, so even the first open is bounded by it.
    table_.setMaxFileSize(kMaxFileSize);
    fillBuiltIn(table_);
}

TableOpenResult ModelTable::open(const QString& sysDir) {
    path_ = QDir(sysDir).filePath(kFileName);
    table_.clearFilter();
    located_.clear();
    return openTableFile(table_, path_, FileAccess::Default, &ModelTable::fillBuiltIn,
                         QStringLiteral("используется встроенная таблица моделей счетчиков"));
}

bool ModelTable::loadWithoutWriting(const QString& sysDir, QString* error) {
    const QString path = QDir(sysDir).filePath(kFileName);
    table_.clearFilter();
    located_.clear();
    if (!QFileInfo::exists(path))
        return true;
    return table_.load(path, error);
}

QString ModelTable::Locate_TableID(const QString& identifier) {
    table_.clearFilter();
    located_ = table_.locate(u"1", identifier) ? identifier : kUnknownIdentifier;
    const QString located = located_;
    // The lambda captures a copy, so the filter keeps this identifier even if located_ later
    // changes.
    table_.setFilter([located](const TableFile& t, int row) {
        return t.value(row, 1).toString() == located;
    });
    return located_;
}

std::optional<MeterModel> ModelTable::visibleModel() const {
    const QList<int> rows = table_.view();
    if (rows.isEmpty())
        return std::nullopt;
    const int r = rows.first();
    MeterModel m;
    m.identifier = table_.value(r, 1).toString();
    m.phases = table_.value(r, 2).toString();
    m.display = table_.value(r, 3).toString();
    m.temperature = table_.value(r, 4).toBool();
    m.frequency = table_.value(r, 5).toBool();
    m.power = table_.value(r, 6).toBool();
    m.current = table_.value(r, 7).toBool();
    m.voltage = table_.value(r, 8).toBool();
    m.phaseAngle = table_.value(r, 9).toBool();
    return m;
}

}  // namespace solvex
