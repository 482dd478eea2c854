// The register page ("FileTable"): the local table of meters read, shown in
// a read-only grid with two-level column titles ("№|счетчика" draws "№" once
// over the neighbouring columns that share it), and the export buttons.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;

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

signals:
    void saveToExcelClicked();
    void openFolderClicked();

private:
    QStandardItemModel* model_ = nullptr;
    QTableView* grid_ = nullptr;
    TwoLevelHeader* header_ = nullptr;
    QPushButton* saveToExcel_ = nullptr;
    QPushButton* openFolder_ = nullptr;
    QLabel* exportedFile_ = nullptr;
};

}  // namespace solvex
