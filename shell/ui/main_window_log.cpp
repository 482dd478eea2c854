// The exchange log of the main window: the log the link records into for the
// whole run, with the pages' decoders, its window, the small button at the
// right end of the top bar (the three buttons of the bar keep their places)
// and F12.
#include "shell/ui/main_window.h"

#include "link/exchange_log.h"
#include "link/ui/exchange_log_window.h"
#include "shell/exchange_decoders.h"
#include "shell/tool_files.h"
#include "widgets/operation_gate.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

namespace solvex {

void MainWindow::buildExchangeLog()
{
    exchangeLog_ = std::make_unique<ExchangeLog>();
    installPageDecoders(*exchangeLog_);
    link_.exchangeLog = exchangeLog_.get();

    exchangeLogWindow_ = new ExchangeLogWindow(
        *exchangeLog_, [this] { return files_.folders().journals(); }, this);
    exchangeLogWindow_->setFont(font());

    exchangeLogButton_ = new QPushButton(QStringLiteral("Журнал обмена"), topBar_);
    exchangeLogButton_->setObjectName(QStringLiteral("exchangeLogButton"));
    exchangeLogButton_->setToolTip(QStringLiteral("Кадры обмена со счетчиком и их расшифровка (F12)"));
    exchangeLogButton_->setGeometry(topBar_->width() - 6 - 110, 6, 110, 34);
    exchangeLogButton_->setFocusPolicy(Qt::NoFocus);
    connect(exchangeLogButton_, &QPushButton::clicked, this, &MainWindow::ShowExchangeLog);

    auto* key = new QShortcut(QKeySequence(Qt::Key_F12), this);
    key->setContext(Qt::ApplicationShortcut);
    connect(key, &QShortcut::activated, this, &MainWindow::ToggleExchangeLog);
}

void MainWindow::ToggleExchangeLog()
{
    ExchangeLogWindow* w = exchangeLogWindow_;
    if (w->isVisible() && w->isActiveWindow()) {
        w->hide();
        return;
    }
    ShowExchangeLog();
}

void MainWindow::ShowExchangeLog()
{
    ExchangeLogWindow* w = exchangeLogWindow_;
    if (!w->isVisible()) {
        // Beside the main window, right or left where the screen has room,
        // else at the screen's right edge over part of the main window, but
        // below its top bar, so that the bar's buttons (this one too) stay
        // in reach.
        const QRect main = frameGeometry();
        QRect place(QPoint(main.right() + 8, main.top()), w->size());
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            if (place.right() > area.right() && main.left() - 8 - place.width() >= area.left())
                place.moveRight(main.left() - 8);
            if (place.right() > area.right())
                place.moveRight(area.right());
            place.moveLeft(qMax(place.left(), area.left()));
            if (place.intersects(main))
                place.moveTop(topBar_->mapToGlobal(QPoint(0, topBar_->height())).y() + 8);
            place.moveTop(qMax(place.top(), area.top()));
            if (place.bottom() > area.bottom())
                place.setBottom(qMax(area.bottom(), place.top() + w->minimumSizeHint().height()));
        }
        w->resize(place.size());
        w->move(place.topLeft());
    }
    w->show();
    w->raise();
    w->activateWindow();
}

}  // namespace solvex
