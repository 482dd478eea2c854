// The main window's tariff page (page 6): building it, its navigation, the
// hooks it needs from the window and its write controls. The page's own
// read, write and file handlers live with the page.
#include "shell/ui/main_window.h"

#include "shell/tool_files.h"
#include "tariff/ui/daily_editor_dialog.h"
#include "tariff/ui/tariff_page.h"
#include "widgets/lamp_button.h"
#include "widgets/ui_text.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>

namespace solvex {

void MainWindow::buildTariffPage()
{
    CreateTable_TarRasp(tariff_);
    CreateTable_Happy(tariff_);

    tariffPage_ = new TariffPage(link_, tariff_);
    replacePage(PageRasp, tariffPage_);

    tariffPage_->scheduleFolder = files_.folders().schedules();
    tariffPage_->showWaitingPage = [this] { showWaitingPage(); };
    tariffPage_->showTariffPage = [this](bool) { showPage(PageRasp); };
    // "ЖКИ" follows whether the model knows the tariffs in use: after a
    // read, a write, the editor, a file load and starting over.
    tariffPage_->tariffsInUseChanged = [this] { updateLcdButton(); };
    tariffPage_->maxFrameLength = [this] { return identity_.maxFrameLength; };
    tariffPage_->resultPanel = [this](const QString& text) { panels_[PanelModel]->setText(text); };
    connect(nav_[NavTariff], &QPushButton::clicked, tariffPage_, &TariffPage::ReadSchedulePage);

    // The daily-schedule editor lives as long as the window; closing it
    // after a read replaces the page's listing.
    auto* editor = new DailyEditorDialog(link_, tariff_, this);
    editor->setPalette(palette());
    editor->setFont(font());
    tariffPage_->openEditor = [this, editor] {
        if (editor->run())
            tariffPage_->listingReplaced();
        // A write from the editor changes what the meter's schedules select.
        updateLcdButton();
    };
    writeControls_.add(editor->writeButton(), WriteSwitch::Hide);

    // A parameters read starts the tariff tables afresh; the holiday limit of
    // a write follows the frame length that read gave.
    auto shownByRead = reader_.stepSink;
    reader_.stepSink = [this, shownByRead](const MeterIdentity& identity, ParamStep step) {
        if (shownByRead)
            shownByRead(identity, step);
        if (step == ParamStep::Firmware) {
            // Whatever the tables held came from the meter read before: the
            // LCD page must not take its tariffs for this one's.
            tariffPage_->startOver();
        }
    };

    TariffPage* page = tariffPage_;
    for (QWidget* w : {static_cast<QWidget*>(page->writeButton()), static_cast<QWidget*>(page->fillButton()),
                       static_cast<QWidget*>(page->saveButton()), static_cast<QWidget*>(page->loadButton()),
                       static_cast<QWidget*>(page->sortButton()), static_cast<QWidget*>(page->editorButton())})
        writeControls_.add(w, WriteSwitch::Hide);
    writeControls_.add(page->helpButton(), WriteSwitch::Disable);
    writeControls_.add(page->modeGroup(), WriteSwitch::Disable);
    writeControls_.add(page->tariffGrid(), WriteSwitch::NoEdit);
    writeControls_.add(page->holidayGrid(), WriteSwitch::NoEdit);
    // A read-only session shows the table as read: fill mode 0.
    writeControls_.addAction([page](bool readWrite) {
        if (!readWrite)
            page->setFillMode(0);
    });
}

}  // namespace solvex
