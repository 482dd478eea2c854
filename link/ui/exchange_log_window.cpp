/*
 * Shows the exchange log in a non-modal window: a table model mapping rows onto the log's sequence
 * numbers, a proxy filtering by command, and buttons to copy, clear and save. The model keeps its
 * own range [first_, end_) of sequence numbers and moves it only in sync(), so the view is told of
 * removals and insertions in order instead of seeing the log change under it. While the window is
 * shown, a timer calls refresh() every 100 ms, which scrolls to the end when following and then
 * syncs the model. The info label shows the entry count unless a save message is on it.
 */
#include "link/ui/exchange_log_window.h"

#include "platform/atomic_file.h"
#include "widgets/operation_gate.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace solvex {

namespace {
// How often the shown window picks up new entries.
constexpr int kRefreshMs = 100;
}  // namespace

// ---- model ------------------------------------------------------------------

ExchangeLogModel::ExchangeLogModel(const ExchangeLog& log, QObject* parent)
    : QAbstractTableModel(parent), log_(log), first_(log.firstSeq()), end_(log.firstSeq())
{
}

// Rows are the sequence numbers the view has been told of, not the log's current size, which may
// differ until the next sync().
int ExchangeLogModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(end_ - first_);
}

int ExchangeLogModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

// Row r is sequence first_ + r, returned only while it lies in the model's range and is still held
// by the log. E.g. first_ = 10 and log firstSeq = 12: rows 0 and 1 give null, and row 2 is log
// index 0.
const ExchangeEntry* ExchangeLogModel::entry(int row) const
{
    const std::uint64_t seq = first_ + static_cast<std::uint64_t>(row);
    if (row < 0 || seq >= end_ || seq < log_.firstSeq() || seq >= log_.nextSeq())
        return nullptr;
    return &log_.at(static_cast<int>(seq - log_.firstSeq()));
}

QVariant ExchangeLogModel::data(const QModelIndex& index, int role) const
{
    const ExchangeEntry* e = entry(index.row());
    if (!e)
        return {};
    // The proxy filters on this key; an entry without a command gives an empty key, which only the
    // "all commands" filter lets through.
    if (role == CommandRole)
        return e->command ? ExchangeLog::commandKey(*e->command) : QString();
    // Failures are red, suspect line events brown, and requests dark blue; replies keep the view's
    // default colour.
    if (role == Qt::ForegroundRole) {
        switch (e->event) {
        case LineEvent::BadCrc:
        case LineEvent::Cut:
        case LineEvent::NotSent:
            return QColor(Qt::red);
        case LineEvent::Silent:
        case LineEvent::LateHeader:
        case LineEvent::Stray:
        case LineEvent::Echo:
            return QColor(160, 80, 0);
        case LineEvent::Request:
            return QColor(Qt::darkBlue);
        case LineEvent::Reply:
            break;
        }
        return {};
    }
    // The tooltip repeats the cell text, so a meaning or byte string cut off by its column can
    // still be read whole.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case ColTime: return ExchangeLog::timeText(e->timeMs);
    case ColDirection: return ExchangeLog::directionText(e->direction);
    case ColMeaning: return e->meaning;
    case ColBytes: return e->hex;
    default: return {};
    }
}

QVariant ExchangeLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::ToolTipRole && section == ColDirection)
        return QStringLiteral("Направление: к счетчику или от счетчика");
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ColTime: return QStringLiteral("Время");
    case ColDirection: return QStringLiteral("Напр.");
    case ColMeaning: return QStringLiteral("Значение");
    case ColBytes: return QStringLiteral("Байты");
    default: return {};
    }
}

int ExchangeLogModel::sync()
{
    // Entries dropped from the log (the bound, or "Очистить").
    const std::uint64_t kept = std::min(std::max(first_, log_.firstSeq()), end_);
    if (kept > first_) {
        beginRemoveRows({}, 0, static_cast<int>(kept - first_) - 1);
        first_ = kept;
        endRemoveRows();
    }
    // With no rows left and the log already past end_, the range jumps to the log's start;
    // otherwise the next insert would begin with sequences the log no longer holds.
    if (first_ == end_ && first_ < log_.firstSeq())
        first_ = end_ = log_.firstSeq();
    const std::uint64_t next = log_.nextSeq();
    if (next <= end_)
        return 0;
    const int added = static_cast<int>(next - end_);
    // New rows go after the current last row, so the view sees them as appended.
    beginInsertRows({}, rowCount(), rowCount() + added - 1);
    end_ = next;
    endInsertRows();
    return added;
}

// ---- window -----------------------------------------------------------------

ExchangeLogWindow::ExchangeLogWindow(ExchangeLog& log, std::function<QString()> journalsFolder, QWidget* parent)
    : QDialog(parent), log_(log), journalsFolder_(std::move(journalsFolder))
{
    setObjectName(QStringLiteral("exchangeLog"));
    setWindowTitle(ExchangeLogText::Title);
    setAccessibleName(ExchangeLogText::Title);
    setModal(false);
    // A window to keep open beside the main one: it can be resized and
    // minimised; it has no "?" button.
    setWindowFlags((windowFlags() | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint) &
                   ~Qt::WindowContextHelpButtonHint);
    setSizeGripEnabled(true);
    resize(1000, 520);

    model_ = new ExchangeLogModel(log_, this);
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model_);
    // Filtering uses the command key rather than the shown text; the dynamic filter also applies
    // to rows that sync() inserts later.
    proxy_->setFilterRole(ExchangeLogModel::CommandRole);
    proxy_->setDynamicSortFilter(true);

    auto* filterLabel = new QLabel(ExchangeLogText::Filter, this);
    filter_ = new QComboBox(this);
    filter_->setObjectName(QStringLiteral("commandFilter"));
    // Each item's data is the key the filter matches; the first item's empty key selects all
    // commands.
    filter_->addItem(ExchangeLogText::AllCommands, QString());
    for (const CommandCode c : ExchangeLog::knownCommands()) {
        const QString key = ExchangeLog::commandKey(c);
        filter_->addItem(key + QLatin1Char(' ') + ExchangeLog::commandName(c), key);
    }
    filterLabel->setBuddy(filter_);
    filter_->setAccessibleName(QStringLiteral("Команда"));
    connect(filter_, &QComboBox::currentIndexChanged, this, &ExchangeLogWindow::filterChanged);

    copy_ = new QPushButton(ExchangeLogText::Copy, this);
    clear_ = new QPushButton(ExchangeLogText::Clear, this);
    save_ = new QPushButton(ExchangeLogText::Save, this);
    // Enter in the filter must not press a button, as it would in a dialog.
    for (QPushButton* b : {copy_, clear_, save_})
        b->setAutoDefault(false);
    copy_->setToolTip(QStringLiteral("Копировать выделенные строки как текст (Ctrl+C)"));
    save_->setToolTip(QStringLiteral("Сохранить журнал в текстовый файл в папке \"Журналы\""));
    connect(copy_, &QPushButton::clicked, this, &ExchangeLogWindow::copySelection);
    connect(clear_, &QPushButton::clicked, this, [this] {
        // refresh() drops the cleared rows at once instead of waiting for the timer, and showCount
        // then replaces any save message with the new count.
        log_.clear();
        refresh();
        info_->clear();
        showCount();
    });
    connect(save_, &QPushButton::clicked, this, &ExchangeLogWindow::save);

    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("exchangeTable"));
    table_->setAccessibleName(ExchangeLogText::Title);
    table_->setModel(proxy_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->setAlternatingRowColors(true);
    table_->verticalHeader()->setVisible(false);
    // Fixed row heights: appending rows never measures their text.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Font height plus 4 pixels, so rows never depend on their contents.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
    QHeaderView* h = table_->horizontalHeader();
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->resizeSection(ExchangeLogModel::ColTime, 84);
    h->resizeSection(ExchangeLogModel::ColDirection, 48);
    h->resizeSection(ExchangeLogModel::ColMeaning, 580);
    h->setStretchLastSection(true);
    // As a widget shortcut, Ctrl+C copies rows only while the table has focus.
    auto* copyKey = new QShortcut(QKeySequence::Copy, table_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copyKey, &QShortcut::activated, this, &ExchangeLogWindow::copySelection);

    info_ = new QLabel(this);
    info_->setObjectName(QStringLiteral("logInfo"));
    // The label can be selected so a saved file's path can be copied from it.
    info_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* top = new QHBoxLayout;
    top->addWidget(filterLabel);
    top->addWidget(filter_, 1);
    top->addStretch();
    top->addWidget(copy_);
    top->addWidget(clear_);
    top->addWidget(save_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(table_, 1);
    layout->addWidget(info_);

    // Following stops while the technician reads further up, and starts
    // again when the table is scrolled to its end.
    connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { following_ = value >= table_->verticalScrollBar()->maximum(); });

    timer_ = new QTimer(this);
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, &ExchangeLogWindow::refresh);
}

// Counts the rows left after the command filter.
int ExchangeLogWindow::shownRows() const { return proxy_->rowCount(); }

void ExchangeLogWindow::refresh()
{
    // Rows appended now are laid out later; the next pick-up scrolls to them.
    QScrollBar* bar = table_->verticalScrollBar();
    if (following_ && bar->value() < bar->maximum())
        table_->scrollToBottom();
    model_->sync();
    // The count is updated only while the label shows a count or nothing, so a save result stays
    // until "Очистить" or another save.
    if (info_->property("count").toBool() || info_->text().isEmpty())
        showCount();
}

void ExchangeLogWindow::showCount()
{
    info_->setText(QStringLiteral("Записей: %1 (хранятся последние %2)").arg(log_.size()).arg(log_.capacity()));
    info_->setProperty("count", true);
}

void ExchangeLogWindow::filterChanged(int index)
{
    const QString key = filter_->itemData(index).toString();
    if (key.isEmpty())
        proxy_->setFilterRegularExpression(QRegularExpression());
    else
        proxy_->setFilterRegularExpression(
            QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(key) + QLatin1Char('$')));
    table_->scrollToBottom();
}

QString ExchangeLogWindow::selectedText() const
{
    QList<int> rows;
    const QModelIndexList picked = table_->selectionModel()->selectedRows();
    // With nothing selected, every row the filter shows is copied in view order.
    if (picked.isEmpty()) {
        for (int r = 0; r < proxy_->rowCount(); ++r)
            rows << proxy_->mapToSource(proxy_->index(r, 0)).row();
    } else {
        for (const QModelIndex& i : picked)
            rows << proxy_->mapToSource(i).row();
        // Selected rows are mapped to source rows and sorted, so the text follows the log's order
        // whatever order they were picked in; rows the log dropped since the last sync give no
        // entry and are skipped.
        std::sort(rows.begin(), rows.end());
    }
    QString out;
    for (int r : rows)
        if (const ExchangeEntry* e = model_->entry(r))
            out += ExchangeLog::lineText(*e) + QLatin1Char('\n');
    return out;
}

void ExchangeLogWindow::copySelection()
{
    const QString text = selectedText();
    // An empty text leaves the clipboard as it was.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

QString ExchangeLogWindow::save()
{
    // Syncs first, so the table holds what is about to be saved.
    refresh();
    const QString folder = journalsFolder_ ? journalsFolder_() : QString();
    QDir().mkpath(folder);
    // The log's own clock, when set, dates both the file name and the saved text, so they agree
    // with the entry times.
    const std::int64_t now = log_.clock ? log_.clock() : QDateTime::currentMSecsSinceEpoch();
    const QString stem = QStringLiteral("Журнал обмена ") +
                         QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    QString path = QDir(folder).filePath(stem + QStringLiteral(".txt"));
    // A name already taken gets " (2)", " (3)" and so on, so a second save within the same second
    // never replaces the first file.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(folder).filePath(stem + QStringLiteral(" (%1).txt").arg(n));

    QString error;
    if (!writeFileAtomically(path, log_.text(now).toUtf8(), FileAccess::Default, &error)) {
        info_->setText(QStringLiteral("Журнал не сохранен: ") + error);
        // With the count mark cleared, refresh() leaves this message in place.
        info_->setProperty("count", false);
        return {};
    }
    info_->setText(QStringLiteral("Журнал сохранен: ") + QDir::toNativeSeparators(path));
    info_->setProperty("count", false);
    return path;
}

void ExchangeLogWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Scrolling and filtering stay possible while a long read waits.
    OperationGate::allow(this);
    // The model is not synced while the window is hidden, so this catches up in one step before
    // the first timer tick.
    refresh();
    // Scrolling to the end on every show starts the view at the newest entries.
    table_->scrollToBottom();
    timer_->start();
}

void ExchangeLogWindow::hideEvent(QHideEvent* event)
{
    // The timer runs only while the window is shown, so a hidden window does no refresh work.
    timer_->stop();
    OperationGate::disallow(this);
    QDialog::hideEvent(event);
}

}  // namespace solvex
