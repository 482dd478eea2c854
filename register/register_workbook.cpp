/*
 * Fills a spreadsheet workbook with register rows and derives the export file's path from the
 * register file's. RegisterWorkbook first makes five sheets named "0".."4" and puts the two title
 * rows on the first four. It then places each row by its index, adding sheets when rows overflow
 * one sheet. Only the first seven fields go out, and column 5 can be replaced by a fixed text.
 */
#include "register/register_workbook.h"

#include "platform/xls_workbook.h"

#include <QDir>
#include <QFileInfo>

namespace solvex {

namespace {

constexpr int kColumns = 7;
constexpr int kPasswordColumn = 5;
constexpr int kTitledSheets = 4;
constexpr int kAddedSheets = 4;

void titleSheet(xls::Sheet& sheet)
{
    for (int c = 0; c < kColumns; ++c)
        sheet.setColumnWidth(c, c == 4 || c == 6 ? 15 : 11);
    xls::frameTitleArea(sheet, kColumns);
    sheet.merge(0, 0, 0, 1, QStringLiteral("№"));
    sheet.merge(0, 2, 0, 3, QStringLiteral("Дата "));
    sheet.merge(0, 4, 0, 6, QStringLiteral("Служебные"));
    const QStringList lower{QStringLiteral("счетчика"),      QStringLiteral("абонентский"), QStringLiteral("выпуска"),
                            QStringLiteral("инициации"),     QStringLiteral("Сетевой адрес"), QStringLiteral("Пароль"),
                            QStringLiteral("Версия прошивки")};
    for (int c = 0; c < kColumns; ++c)
        sheet.setText(1, c, lower[c]);
}

}  // namespace

void RegisterWorkbook(xls::Workbook& book, const QList<QStringList>& rows, bool withPasswords)
{
    // These four added sheets plus the workbook's own first sheet give the five sheets "0".."4".
    for (int i = 1; i <= kAddedSheets; ++i)
        book.addSheet(QString::number(i));
    book.sheet(0).rename(QStringLiteral("0"));
    // Sheet "4" and any sheet added below for overflow get no titles.
    for (int s = 0; s < kTitledSheets; ++s)
        titleSheet(book.sheet(s));

    for (int i = 0; i < rows.size(); ++i) {
        // Row i goes to sheet i / kExportRowsPerSheet at row kExportFirstRow + i %
        // kExportRowsPerSheet; with 100 rows a sheet and first row 2, row 250 lands on sheet 2 at
        // row 52.
        const int sheetIndex = i / xls::kExportRowsPerSheet;
        // Each new sheet is named by its index, so the names continue the sequence "5", "6" and so
        // on.
        while (sheetIndex >= book.sheetCount())
            book.addSheet(QString::number(book.sheetCount()));
        xls::Sheet& sheet = book.sheet(sheetIndex);
        const int row = xls::kExportFirstRow + i % xls::kExportRowsPerSheet;
        for (int c = 0; c < kColumns; ++c)
            sheet.setText(row, c,
                          c == kPasswordColumn && !withPasswords ? RegisterExportText::PasswordHidden
                                                                 : rows[i].value(c));
    }
}

QString registerExportPath(const QString& registerFilePath)
{
    const QFileInfo info(registerFilePath);
    // completeBaseName drops only the last extension, so "Таблица счетчиков.cds" becomes "Таблица
    // счетчиков.xls".
    return info.absoluteDir().filePath(info.completeBaseName() + QStringLiteral(".xls"));
}

}  // namespace solvex
