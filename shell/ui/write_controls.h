// The one list of controls that the read-only switch acts on.
//
// `OnlyRead` (read-only window) and `Write_Read` (read/write window) walk
// this list; each page adds its own write controls when it is built, with
// the way each one is switched. A control destroyed before the switch is
// skipped.
//
//   registry.add(button, WriteSwitch::Hide);           // hidden read-only
//   registry.add(checkBox, WriteSwitch::Disable);      // disabled read-only
//   registry.add(edit, WriteSwitch::NoEdit);           // line/spin edit read-only,
//                                                      // item view without editing
//   registry.addAction([](bool readWrite) { ... });    // anything else
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractItemView;

namespace solvex {

enum class WriteSwitch {
    Hide,     // hidden in read-only, shown in read/write
    Disable,  // disabled in read-only, enabled in read/write
    NoEdit,   // editing off in read-only: read-only line and spin edits, item
              // views without edit triggers (restored to what they had)
};

class WriteControlRegistry {
public:
    // Adds `widget`; adding the same widget again replaces how it is switched.
    void add(QWidget* widget, WriteSwitch how);
    // Editing off in read-only for a few columns of an item view only: the
    // view's delegate for each column is swapped for one that opens no editor.
    void addColumnsNoEdit(QAbstractItemView* view, QList<int> columns);
    // Runs `apply(readWrite)` at each switch, for what fits no entry above.
    void addAction(std::function<void(bool readWrite)> apply);

    // Read-only window.
    void OnlyRead();
    // Read/write window: undoes OnlyRead.
    void Write_Read();

    // false after OnlyRead, true after Write_Read; true before either.
    bool readWrite() const { return readWrite_; }
    int size() const { return int(entries_.size() + actions_.size()); }
    bool contains(const QWidget* widget) const;

private:
    struct Entry {
        QPointer<QWidget> widget;
        WriteSwitch how = WriteSwitch::Hide;
        int savedTriggers = -1;  // item views: edit triggers before OnlyRead
    };
    void apply(bool readWrite);

    QList<Entry> entries_;
    QList<std::function<void(bool)>> actions_;
    bool readWrite_ = true;
};

}  // namespace solvex
