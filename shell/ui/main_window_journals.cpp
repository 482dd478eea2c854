// The main window's journal page (page 7): building it and its navigation
// button "Журналы".
#include "shell/ui/main_window.h"

#include "journals/ui/journal_page.h"
#include "shell/tool_files.h"
#include "widgets/operation_gate.h"

#include <QPushButton>
#include <QStackedWidget>

namespace solvex {

void MainWindow::buildJournalPage()
{
    journalPage_ = new JournalPage(link_, files_.folders().journals());
    replacePage(PageJourn, journalPage_);

    // "Журналы": the page for the meter of the last parameters read, then
    // journal 3's header.
    connect(nav_[NavJournals], &QPushButton::clicked, this, [this] {
        if (OperationGate::refused())
            return;
        journalPage_->setMeter(identity_.factoryNumberText(), identity_.maxFrameLength);
        showPage(PageJourn);
        journalPage_->RzBitBtn109Click();
    });
    // A journal read shows the waiting page while it runs.
    connect(journalPage_, &JournalPage::waitingPage, this, [this](bool waiting) {
        if (waiting)
            showWaitingPage();
        else
            showPage(PageJourn);
    });
}

}  // namespace solvex
