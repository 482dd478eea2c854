// The register page ("FileTable"): the local table of meters read, shown in
// a read-only grid with two-level column titles ("№|счетчика" draws "№" once
// over the neighbouring columns that share it), and the export buttons.
#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QUrl;

namespace solvex {

class MeterRegister;
class TwoLevelHeader;

class RegisterPage : public QWidget {
    Q_OBJECT
public:
    explicit RegisterPage(QWidget* parent = nullptr);

    // Sets the titles (from `MeterRegister::columnTitles`), widths and the
    // hidden columns "7".."10" again.
    void setColumnTitles();
    // Shows the register: titles, the "Пароль" column only at access level 1,
    // the rows in the register's order (factory number as text, "10" before
    // "9"), the first row current, and the export buttons enabled only when
    // the first row's subscriber number is non-empty.
    void showRegister(const MeterRegister& meters, int accessLevel);

    QTableView* grid() const { return grid_; }
    TwoLevelHeader* header() const { return header_; }
    QPushButton* saveToExcelButton() const { return saveToExcel_; }  // "Сохранить в Excel"
    QPushButton* openFolderButton() const { return openFolder_; }    // "Открыть папку"
    // Hidden label that shows the last exported file.
    QLabel* exportedFileLabel() const { return exportedFile_; }
    // Shown above the grid while the register's file could not be read: the
    // empty grid is then not an empty register, and meters are not recorded.
    QLabel* notReadLabel() const { return notRead_; }

    // "Сохранить в Excel": the register as shown (passwords only when the
    // "Пароль" column is shown) to "Таблица счетчиков.xls" beside the
    // register file, written readable by its owner only since it may hold
    // meter passwords.
    void RzButton12Click();
    // "Открыть папку": the register's folder in the desktop's file browser.
    void openFolderClick();

    // ---- hooks (tests replace them) ----
    // The save dialog: returns the chosen path, empty when cancelled.
    std::function<QString(QWidget* parent, const QString& proposedPath)> chooseSaveFile;
    std::function<bool(const QUrl&)> openUrl;

private:
    QStandardItemModel* model_ = nullptr;
    QTableView* grid_ = nullptr;
    TwoLevelHeader* header_ = nullptr;
    QPushButton* saveToExcel_ = nullptr;
    QPushButton* openFolder_ = nullptr;
    QLabel* exportedFile_ = nullptr;
    QLabel* notRead_ = nullptr;
    QList<QStringList> shownRows_;
    bool passwordsShown_ = false;
    QString registerPath_;
};

}  // namespace solvex
