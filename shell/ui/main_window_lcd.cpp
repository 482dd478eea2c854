// The main window's LCD page (page 3): building it, "ЖКИ", the rebuild of
// its table by every parameters read, its emptying when a session closes,
// and its write controls.
#include "shell/ui/main_window.h"

#include "lcd/ui/lcd_page.h"
#include "parameters/model_table.h"
#include "widgets/lamp_button.h"

#include <QPushButton>
#include <QStackedWidget>

namespace solvex {

void MainWindow::buildLcdPage()
{
    lcdPage_ = new LcdPage(link_);
    replacePage(PageLed, lcdPage_);

    lcdPage_->showWaiting = [this] { showWaitingPage(); };
    lcdPage_->showLcdPage = [this] { showPage(PageLed); };
    lcdPage_->tariffsInUse = [this] { return tariffsInUse(); };
    // The list may be written only while the tariffs in use are known, so
    // that no energy of a tariff in use is switched off unawares.
    lcdPage_->writeRefusal = [this] {
        return tariff_.tariffsInUseKnown ? QString() : tariff_.tariffsUnknownReason;
    };
    connect(nav_[NavLcd], &QPushButton::clicked, lcdPage_, &LcdPage::readClicked);

    // Every parameters read rebuilds the list for the model it located; a
    // meter without a model row gets the names every model shares.
    reader_.rebuildLcdList = [this] {
        const auto model = reader_.modelTable ? reader_.modelTable->visibleModel() : std::nullopt;
        lcdPage_->FillTable_Led(model ? model->display : QString());
    };
    emptyLcdTable = [this] { lcdPage_->emptyTable(); };

    // Writing the list needs a read/write session; read-only leaves the grid
    // for reading.
    writeControls_.add(lcdPage_->writeButton(), WriteSwitch::Hide);
    writeControls_.addAction([this](bool readWrite) { lcdPage_->setEditable(readWrite); });
}

}  // namespace solvex
