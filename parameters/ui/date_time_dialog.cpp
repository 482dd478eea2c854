/*
 * Builds the modal dialog that writes the meter clock and drives it through hooks bound by its
 * owner. Each showing sets an open mark, starts the caption timer and queues refreshClock; hiding
 * or closing stops the timer and clears the mark, so the next showing re-reads. write stops the
 * caption clock and calls writeClock; on success it flashes the meter-time field and closes itself
 * when the flash ends, with closing_ blocking further writes meanwhile; a refusal flashes red and
 * restarts the clock.
 */
#include "parameters/ui/date_time_dialog.h"

#include "parameters/system_clock_settings.h"
#include "widgets/field_flash.h"
#include "widgets/operation_gate.h"
#include "widgets/ui_text.h"
#include "widgets/error_box.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace solvex {

QString captionClockText(const QDateTime& now)
{
    // A fixed Russian locale makes "ddd" give Russian day abbreviations whatever the system locale
    // is.
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    return QStringLiteral("  ") + russian.toString(now.date(), QStringLiteral("dd.MM.yyyy ddd")) +
           QStringLiteral("   ") + now.time().toString(QStringLiteral("HH:mm:ss"));
}

DateTimeDialog::DateTimeDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Write_Date_Time"));
    setWindowTitle(DateTimeText::Caption);
    // Unlike the buttons-only dialogs, this one keeps a close box; closing by it ends through
    // done, which stops the caption clock.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);

    // ---- write mode ----
    modeBox_ = new QGroupBox(DateTimeText::ModeGroup, this);
    modeBox_->setObjectName(QStringLiteral("RadioGroup1"));
    auto* modeColumn = new QVBoxLayout(modeBox_);
    modes_ = new QButtonGroup(this);
    const QString modeTexts[] = {DateTimeText::ModeTime, DateTimeText::ModeDateTime, DateTimeText::ModeDate};
    // The button ids are 0, 1, 2 in the order of modeTexts, and mode() casts the checked id
    // straight to ClockWriteMode, so that order has to follow the enum's numbering.
    for (int i = 0; i < 3; ++i) {
        auto* item = new QRadioButton(modeTexts[i], modeBox_);
        modes_->addButton(item, i);
        modeColumn->addWidget(item);
    }
    // Checked before the idToggled connection below exists, so no handler runs and the correction
    // panel keeps its default enabled state, which fits the time mode.
    modes_->button(int(ClockWriteMode::Time))->setChecked(true);

    // ---- correction ----
    correctionPanel_ = new QFrame(this);
    correctionPanel_->setObjectName(QStringLiteral("correctionPanel"));
    correctionPanel_->setFrameShape(QFrame::StyledPanel);
    auto* correctionRow = new QHBoxLayout(correctionPanel_);
    auto* correctionLabel = new QLabel(DateTimeText::CorrectionPanel, correctionPanel_);
    correction_ = new QSpinBox(correctionPanel_);
    correction_->setObjectName(QStringLiteral("correction"));
    correction_->setRange(kMinCorrectionHours, kMaxCorrectionHours);
    correction_->setValue(0);
    correction_->setAccessibleName(DateTimeText::CorrectionPanel);
    correctionLabel->setBuddy(correction_);
    correctionRow->addWidget(correctionLabel);
    correctionRow->addWidget(correction_);

    // ---- write ----
    write_ = new QPushButton(DateTimeText::WriteButton, this);
    write_->setObjectName(QStringLiteral("writeButton"));
    write_->setDefault(true);
    QFont bold = write_->font();
    bold.setBold(true);
    write_->setFont(bold);

    // ---- meter time and difference ----
    auto* timeLabel = new QLabel(DateTimeText::MeterTime, this);
    meterTime_ = new QLineEdit(this);
    meterTime_->setObjectName(QStringLiteral("meterTime"));
    meterTime_->setReadOnly(true);
    meterTime_->setAlignment(Qt::AlignCenter);
    meterTime_->setToolTip(DateTimeText::MeterTime);
    meterTime_->setAccessibleName(DateTimeText::MeterTime);
    timeLabel->setBuddy(meterTime_);
    difference_ = new QLineEdit(this);
    difference_->setObjectName(QStringLiteral("difference"));
    difference_->setReadOnly(true);
    difference_->setAlignment(Qt::AlignCenter);
    difference_->setFont(bold);
    difference_->setAccessibleName(QStringLiteral("Разница с часами компьютера"));

    // ---- system settings ----
    systemSettings_ = new QPushButton(uiText(DateTimeText::SystemSettingsButton), this);
    systemSettings_->setObjectName(QStringLiteral("systemSettings"));
    // The caption spans several lines; the accessible name joins them with spaces so it reads as
    // one phrase.
    systemSettings_->setAccessibleName(systemSettings_->text().split(QLatin1Char('\n')).join(QLatin1Char(' ')));

    auto* grid = new QGridLayout(this);
    // The mode group spans rows 0 and 1 of the left column, with the correction panel and the
    // write button stacked beside it; row 2 holds the meter-time column and the settings button.
    grid->addWidget(modeBox_, 0, 0, 2, 1);
    grid->addWidget(correctionPanel_, 0, 1);
    grid->addWidget(write_, 1, 1);
    auto* timeColumn = new QVBoxLayout;
    timeColumn->addWidget(timeLabel);
    timeColumn->addWidget(meterTime_);
    timeColumn->addWidget(difference_);
    grid->addLayout(timeColumn, 2, 0);
    grid->addWidget(systemSettings_, 2, 1);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    captionClock_ = new QTimer(this);
    captionClock_->setInterval(kCaptionClockMs);
    connect(captionClock_, &QTimer::timeout, this, &DateTimeDialog::tick);

    // idToggled fires for the button being unchecked as well, so only the newly checked one
    // decides; the panel is disabled only for the date-only mode.
    connect(modes_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            correctionPanel_->setEnabled(id != int(ClockWriteMode::Date));
    });
    connect(write_, &QPushButton::clicked, this, &DateTimeDialog::write);
    // The hint is set on the first release and stays for the rest of the dialog's life.
    connect(write_, &QPushButton::released, this,
            [this] { write_->setToolTip(uiText(DateTimeText::WriteHint)); });
    connect(systemSettings_, &QPushButton::clicked, this, &DateTimeDialog::editSystemClock);

    // The default hook; the owner may replace it.
    openSystemSettings = [](QString* message) { return openSystemClockSettings(message); };
}

void DateTimeDialog::ask()
{
    // Centred on the main window at every showing, wherever it was last.
    adjustSize();
    if (QWidget* owner = parentWidget())
        move(owner->window()->frameGeometry().center() - rect().center());
    exec();
}

ClockWriteMode DateTimeDialog::mode() const
{
    const int id = modes_->checkedId();
    // checkedId() is -1 when no button is checked, and that case reads as the time mode.
    return id < 0 ? ClockWriteMode::Time : static_cast<ClockWriteMode>(id);
}

void DateTimeDialog::setMode(ClockWriteMode mode) { modes_->button(int(mode))->setChecked(true); }

int DateTimeDialog::correctionHours() const { return correction_->value(); }

QRadioButton* DateTimeDialog::modeButton(ClockWriteMode mode) const
{
    return qobject_cast<QRadioButton*>(modes_->button(int(mode)));
}

void DateTimeDialog::showMeterTime(const QString& text) { meterTime_->setText(text); }

void DateTimeDialog::showDifference(const QString& text) { difference_->setText(text); }

// An empty pcClock hook falls back to the current date and time.
void DateTimeDialog::tick() { setWindowTitle(captionClockText(pcClock ? pcClock() : QDateTime::currentDateTime())); }

void DateTimeDialog::stopClock() { captionClock_->stop(); }

void DateTimeDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Further show events while the mark is set do nothing, so the timer start and the re-read
    // happen once per opening.
    if (openMark_)
        return;
    openMark_ = true;
    closing_ = false;
    write_->setEnabled(true);
    captionClock_->start();
    // The re-read runs once the dialog is on screen.
    QTimer::singleShot(0, this, [this] {
        // The mark is checked again because the dialog may have closed before the queued call ran.
        if (openMark_ && refreshClock)
            refreshClock();
    });
}

void DateTimeDialog::hideEvent(QHideEvent* event)
{
    stopClock();
    // Cleared here so the next showing starts the clock and re-reads again.
    openMark_ = false;
    QDialog::hideEvent(event);
}

void DateTimeDialog::done(int result)
{
    stopClock();
    openMark_ = false;
    // exec() ends through done, so clearing closing_ here lets a write at the next opening
    // proceed.
    closing_ = false;
    QDialog::done(result);
}

void DateTimeDialog::write()
{
    if (OperationGate::refused())
        return;
    if (closing_)
        return;
    stopClock();
    const ClockWriteOutcome outcome =
        writeClock ? writeClock(mode(), correctionHours()) : ClockWriteOutcome::NotWritten;
    switch (outcome) {
    case ClockWriteOutcome::Written:
        // The lime field is the confirmation: the dialog closes when it ends.
        flashBackground(meterTime_, FlashColour::Lime, kClockWrittenFlashMs);
        // Blocks further writes during the flash; the timer accepts only if closing_ is still set
        // and the dialog is still shown, since done clears closing_ when the dialog closes another
        // way.
        closing_ = true;
        write_->setEnabled(false);
        QTimer::singleShot(kClockWrittenFlashMs, this, [this] {
            if (closing_ && isVisible())
                accept();
        });
        break;
    case ClockWriteOutcome::AccessDenied:
        flashBackground(meterTime_, FlashColour::Red, kClockRefusedFlashMs);
        // After a refusal the caption clock runs again and the dialog stays open for another try.
        captionClock_->start();
        break;
    case ClockWriteOutcome::NotWritten:
    case ClockWriteOutcome::PcDateOutOfRange:
        // The dialog stays for another try; the caption clock stays still
        // and panel 2 of the main window tells why.
        break;
    }
}

void DateTimeDialog::editSystemClock()
{
    QString message;
    // On success the settings program is running and nothing more is shown; otherwise the hook's
    // message appears in an error box.
    if (openSystemSettings && openSystemSettings(&message))
        return;
    showErrorBox(this, message);
}

}  // namespace solvex
