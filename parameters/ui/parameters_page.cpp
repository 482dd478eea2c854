/*
 * Builds the meter parameters page and keeps it showing what reads and operator actions report.
 * The constructor lays out four group boxes plus the error-reset group in a 2-column grid, and
 * re-emits button clicks and flag toggles as page signals. showIdentity feeds each read step
 * through showStep, which routes missing values to emptied fields or "not read" states. The two
 * flag boxes keep what they last showed of the meter in shownSeasonChange_ and shownSeason_. The
 * restore methods use that state to undo an unconfirmed toggle. setReadOnly hides the write
 * controls and disables the flag panels.
 */
#include "parameters/ui/parameters_page.h"

#include "widgets/field_flash.h"
#include "widgets/lamp_button.h"
#include "widgets/round_indicator.h"
#include "widgets/secret_field.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace solvex {

namespace {

// Lamp colours of the page.
const QColor kYellow(0xFF, 0xFF, 0x00);
// Lamp colour of winter; summer uses kYellow.
const QColor kSkyBlue(0xA6, 0xCA, 0xF0);
const QColor& kFuchsia = LampColour::Fuchsia;
// Grey shared by both lamps while their setting is not known.
const QColor kNoReading(0xC0, 0xC0, 0xC0);

// Captions naming a known state, set by setFlags (season only) and by showSeason/showSeasonChange;
// kSeasonChangeCaption names no state and is what setFlags puts in place of the not-read caption.
const QString kSeasonWinter = QStringLiteral("Сезон Зима");
const QString kSeasonSummer = QStringLiteral("Сезон Лето");
const QString kSeasonChangeAllowed = QStringLiteral("Переход зима/лето разрешен");
const QString kSeasonChangeForbidden = QStringLiteral("Переход зима/лето запрещен");
const QString kSeasonChangeCaption = QStringLiteral("Переход Зима/Лето");
// Captions of boxes whose state the meter did not give.
const QString kSeasonChangeNotRead = QStringLiteral("Переход Зима/Лето не прочитан");
const QString kSeasonNotRead = QStringLiteral("Сезон не прочитан");

// Fields are read-only unless asked otherwise; in this page only the network address is created
// editable.
QLineEdit* makeField(QWidget* parent, bool readOnly = true)
{
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(readOnly);
    edit->setAlignment(Qt::AlignCenter);
    return edit;
}

// Puts a label and its field on one grid row and names the field after the
// label for assistive technology.
QLabel* addRow(QGridLayout* grid, int row, const QString& caption, QWidget* field)
{
    // The label gets no parent here; adding it to the grid gives it the grid's widget as parent.
    // trimmed() keeps the trailing space of captions such as "Дата выпуска " out of the accessible
    // name.
    auto* label = new QLabel(caption);
    label->setBuddy(field);
    field->setAccessibleName(caption.trimmed());
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
    return label;
}

// The 23 x 23 result pictures of the error reset.
QPixmap resultPicture(bool accepted)
{
    // A transparent fill leaves only the strokes visible, so the picture sits on any group
    // background.
    QPixmap pixmap(23, 23);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Green tick for accepted, red cross for refused, both with a 4-pixel round-capped pen.
    p.setPen(QPen(accepted ? QColor(0x00, 0xA0, 0x00) : FlashColour::Red, 4, Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin));
    if (accepted) {
        p.drawPolyline(QPolygonF{QPointF(4, 12), QPointF(9, 18), QPointF(19, 5)});
    } else {
        p.drawLine(QPointF(5, 5), QPointF(18, 18));
        p.drawLine(QPointF(18, 5), QPointF(5, 18));
    }
    return pixmap;
}

}  // namespace

ParametersPage::ParametersPage(QWidget* parent) : QWidget(parent)
{
    // The object name matches the "Par" name the header gives this page.
    setObjectName(QStringLiteral("Par"));

    // ---- numbers ----
    auto* numbers = new QGroupBox(this);
    auto* numbersGrid = new QGridLayout(numbers);
    factoryNumberEdit_ = makeField(numbers);
    // The object names set here match the header's accessor names ESBPosEdit6, Edit8 and
    // LEDButton2/5/6.
    factoryNumberEdit_->setObjectName(QStringLiteral("ESBPosEdit6"));
    addRow(numbersGrid, 0, QStringLiteral("Заводской №"), factoryNumberEdit_);

    // The only field the operator may type in. The validator accepts 0 to 10 digits, so "" and
    // "12345" are accepted and "12a" is refused. It is parented to the field, so it is deleted
    // with it.
    networkAddressEdit_ = makeField(numbers, false);
    networkAddressEdit_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,10}")),
                                        networkAddressEdit_));
    addRow(numbersGrid, 1, QStringLiteral("Сетевой адрес"), networkAddressEdit_);
    // Each change button sits in column 2 of its field's row.
    changeAddress_ = new LampButton(QStringLiteral("Изменить"), kFuchsia, numbers);
    changeAddress_->setObjectName(QStringLiteral("LEDButton5"));
    changeAddress_->setAccessibleName(QStringLiteral("Изменить сетевой адрес"));
    numbersGrid->addWidget(changeAddress_, 1, 2);

    subscriberEdit_ = makeField(numbers);
    addRow(numbersGrid, 2, QStringLiteral("Абонентский №"), subscriberEdit_);
    changeSubscriber_ = new LampButton(QStringLiteral("Изменить"), kFuchsia, numbers);
    changeSubscriber_->setObjectName(QStringLiteral("LEDButton2"));
    changeSubscriber_->setAccessibleName(QStringLiteral("Изменить абонентский номер"));
    numbersGrid->addWidget(changeSubscriber_, 2, 2);

    passwordEdit_ = makeField(numbers);
    // The label is kept because setReadOnly hides it together with the password field.
    passwordLabel_ = addRow(numbersGrid, 3, QStringLiteral("Пароль счетчика"), passwordEdit_);
    // Returns the action the header exposes as revealPasswordAction.
    revealPassword_ = makeSecretField(passwordEdit_);
    changePassword_ = new LampButton(QStringLiteral("Изменить"), kFuchsia, numbers);
    changePassword_->setObjectName(QStringLiteral("LEDButton6"));
    changePassword_->setAccessibleName(QStringLiteral("Изменить пароль счетчика"));
    numbersGrid->addWidget(changePassword_, 3, 2);

    // ---- dates and identity ----
    auto* dates = new QGroupBox(this);
    auto* datesGrid = new QGridLayout(dates);
    manufactureDateEdit_ = makeField(dates);
    addRow(datesGrid, 0, QStringLiteral("Дата выпуска "), manufactureDateEdit_);
    initiationDateEdit_ = makeField(dates);
    addRow(datesGrid, 1, QStringLiteral("Дата инициации "), initiationDateEdit_);
    firmwareEdit_ = makeField(dates);
    firmwareEdit_->setObjectName(QStringLiteral("Edit8"));
    addRow(datesGrid, 2, QStringLiteral("Версия прошивки"), firmwareEdit_);
    meterConstantEdit_ = makeField(dates);
    addRow(datesGrid, 3, QStringLiteral("Постоянная счетчика"), meterConstantEdit_);

    // ---- clock and flags ----
    auto* clockBox = new QGroupBox(this);
    auto* clockGrid = new QGridLayout(clockBox);
    meterTimeEdit_ = makeField(clockBox);
    addRow(clockGrid, 0, QStringLiteral("Время счетчика"), meterTimeEdit_);
    // The difference field has no label of its own, so its accessible name is set here and it
    // takes column 2 of the time row.
    clockDifferenceEdit_ = makeField(clockBox);
    QFont bold = clockDifferenceEdit_->font();
    bold.setBold(true);
    clockDifferenceEdit_->setFont(bold);
    clockDifferenceEdit_->setAccessibleName(QStringLiteral("Разница с часами компьютера"));
    clockGrid->addWidget(clockDifferenceEdit_, 0, 2);
    meterDateEdit_ = makeField(clockBox);
    addRow(clockGrid, 1, QStringLiteral("Дата счетчика"), meterDateEdit_);
    // Room for the whole date with its weekday, e.g. "31.12.2026 (Чт)".
    meterDateEdit_->setMinimumWidth(meterDateEdit_->fontMetrics().horizontalAdvance(QStringLiteral("00.00.2000 (Вс)")) + 16);

    changeClock_ = new LampButton(QStringLiteral("Изменить"), kFuchsia, clockBox);
    changeClock_->setAccessibleName(QStringLiteral("Изменить дату и время"));
    refreshClock_ = new QPushButton(QStringLiteral("Обновить"), clockBox);
    refreshClock_->setToolTip(QStringLiteral("Перечитать дату / время счетчика"));
    auto* clockButtons = new QHBoxLayout;
    clockButtons->addWidget(changeClock_);
    clockButtons->addWidget(refreshClock_);
    clockGrid->addLayout(clockButtons, 1, 2);

    // The lambda fills the box and lamp members through their reference parameters and returns the
    // frame. setReadOnly later enables or disables that frame as a whole.
    auto makeFlagPanel = [clockBox](const QString& caption, NotReadCheckBox*& box,
                                     RoundIndicator*& lamp, const QColor& initial) {
        auto* panel = new QFrame(clockBox);
        panel->setFrameShape(QFrame::StyledPanel);
        auto* row = new QHBoxLayout(panel);
        row->setContentsMargins(4, 2, 4, 2);
        box = new NotReadCheckBox(caption, panel);
        lamp = new RoundIndicator(panel);
        lamp->setColor(initial);
        lamp->setAccessibleName(caption);
        row->addWidget(box);
        row->addStretch();
        row->addWidget(lamp);
        return panel;
    };
    // Before any read the panels show the neutral caption with a lime lamp, and "Сезон Зима" with
    // a sky-blue lamp. A read without flags replaces both with the not-read state.
    seasonChangePanel_ = makeFlagPanel(kSeasonChangeCaption, seasonChangeBox_,
                                       seasonChangeLamp_, FlashColour::Lime);
    seasonPanel_ = makeFlagPanel(kSeasonWinter, seasonBox_, seasonLamp_, kSkyBlue);
    // Each flag panel spans all three grid columns of the clock box.
    clockGrid->addWidget(seasonChangePanel_, 2, 0, 1, 3);
    clockGrid->addWidget(seasonPanel_, 3, 0, 1, 3);

    // ---- exchange timing ----
    auto* timing = new QGroupBox(QStringLiteral("Временные параметры обмена"), this);
    auto* timingGrid = new QGridLayout(timing);
    const QString autoCloseHint = QStringLiteral("Время автозакрытия канала связи");
    autoCloseEdit_ = makeField(timing);
    // addRow returns the label, so the auto-close tooltip goes on the caption; the legend loop
    // below puts the same hint on its lines.
    addRow(timingGrid, 0, QStringLiteral("Таз, сек"), autoCloseEdit_)->setToolTip(autoCloseHint);
    byteGapEdit_ = makeField(timing);
    addRow(timingGrid, 1, QStringLiteral("Тр1, мс"), byteGapEdit_);
    answerPauseEdit_ = makeField(timing);
    addRow(timingGrid, 2, QStringLiteral("Тр2, мс"), answerPauseEdit_);
    auto* legend = new QVBoxLayout;
    legend->setSpacing(0);
    // The first legend entry is split over two lines. The loop picks the lines for the tooltip by
    // their text, so changing either text drops the tooltip from it.
    for (const QString& line : {QStringLiteral("Таз, сек - автоматическое закрытие"),
                                QStringLiteral("сеанса"),
                                QStringLiteral("Тр1, мс - \"Пауза\" между байтами"),
                                QStringLiteral("Тр2, мс - \"Пауза\" перед ответом")}) {
        auto* label = new QLabel(line, timing);
        if (line.startsWith(QStringLiteral("Таз")) || line == QStringLiteral("сеанса"))
            label->setToolTip(autoCloseHint);
        legend->addWidget(label);
    }
    // The legend spans rows 0 to 2 in column 2, beside the three timing fields.
    timingGrid->addLayout(legend, 0, 2, 3, 1);

    // ---- error reset ----
    errorResetGroup_ = new QGroupBox(QStringLiteral("Обнуление ошибок"), this);
    auto* resetRow = new QHBoxLayout(errorResetGroup_);
    resetErrors_ = new QPushButton(QStringLiteral("Обнулить"), errorResetGroup_);
    resetAccepted_ = new QLabel(errorResetGroup_);
    resetAccepted_->setPixmap(resultPicture(true));
    resetAccepted_->setAccessibleName(QStringLiteral("Ошибки обнулены"));
    resetRefused_ = new QLabel(errorResetGroup_);
    resetRefused_->setPixmap(resultPicture(false));
    resetRefused_->setAccessibleName(QStringLiteral("Ошибки не обнулены"));
    resetRow->addWidget(resetErrors_);
    resetRow->addWidget(resetAccepted_);
    resetRow->addWidget(resetRefused_);
    resetRow->addStretch();
    // Both result pictures stay hidden until showErrorResetResult.
    hideErrorResetResult();

    // Two columns of group boxes. The stretch on the empty row 3 keeps the boxes packed at the top
    // when the page is taller.
    auto* page = new QGridLayout(this);
    page->addWidget(numbers, 0, 0);
    page->addWidget(dates, 0, 1);
    page->addWidget(clockBox, 1, 0);
    page->addWidget(timing, 1, 1);
    page->addWidget(errorResetGroup_, 2, 0);
    page->setRowStretch(3, 1);

    // Clicks are only forwarded; the page does not act on them itself.
    connect(changeSubscriber_, &QPushButton::clicked, this, &ParametersPage::changeSubscriberClicked);
    connect(changeAddress_, &QPushButton::clicked, this, &ParametersPage::changeAddressClicked);
    connect(changePassword_, &QPushButton::clicked, this, &ParametersPage::changePasswordClicked);
    connect(changeClock_, &QPushButton::clicked, this, &ParametersPage::changeClockClicked);
    connect(refreshClock_, &QPushButton::clicked, this, &ParametersPage::refreshClockClicked);
    connect(resetErrors_, &QPushButton::clicked, this, &ParametersPage::resetErrorsClicked);
    // The flag boxes forward operatorToggled rather than toggled, which keeps the page's own
    // setFlags/showSeason calls out of seasonChangeClicked and seasonClicked.
    connect(seasonChangeBox_, &NotReadCheckBox::operatorToggled, this, &ParametersPage::seasonChangeClicked);
    connect(seasonBox_, &NotReadCheckBox::operatorToggled, this, &ParametersPage::seasonClicked);
}

void ParametersPage::showIdentity(const MeterIdentity& identity)
{
    // Runs the same per-step code as an incremental read, so a full read and a step-by-step read
    // leave the same fields. For example, an identity without a clock empties the time, date and
    // difference fields.
    for (ParamStep step : {ParamStep::Address, ParamStep::Firmware, ParamStep::Timing,
                           ParamStep::FactoryNumber, ParamStep::Subscriber, ParamStep::Clock,
                           ParamStep::ManufactureDate, ParamStep::InitiationDate,
                           ParamStep::Constant, ParamStep::Flags})
        showStep(identity, step);
}

void ParametersPage::showStep(const MeterIdentity& identity, ParamStep step)
{
    switch (step) {
    case ParamStep::Address:
        networkAddressEdit_->setText(identity.addressText());
        break;
    case ParamStep::Firmware:
        firmwareEdit_->setText(identity.firmware);
        break;
    case ParamStep::Timing:
        // No timing empties all three fields. A timing with autoCloseSeconds 30 shows "30" in
        // "Таз, сек".
        autoCloseEdit_->setText(identity.timing ? QString::number(identity.timing->autoCloseSeconds)
                                                : QString());
        byteGapEdit_->setText(identity.timing ? QString::number(identity.timing->byteGapMs)
                                              : QString());
        answerPauseEdit_->setText(identity.timing ? QString::number(identity.timing->answerPauseMs)
                                                  : QString());
        break;
    case ParamStep::FactoryNumber:
        factoryNumberEdit_->setText(identity.factoryNumberText());
        break;
    case ParamStep::Subscriber:
        subscriberEdit_->setText(identity.subscriberNumberText());
        break;
    case ParamStep::Clock:
        // Same clearing as showClockNotRead.
        if (identity.clock) {
            showClock(*identity.clock);
        } else {
            meterTimeEdit_->clear();
            meterDateEdit_->clear();
            clockDifferenceEdit_->clear();
        }
        break;
    case ParamStep::ManufactureDate:
        manufactureDateEdit_->setText(identity.manufactureDate);
        break;
    case ParamStep::InitiationDate:
        initiationDateEdit_->setText(identity.initiationDate);
        break;
    case ParamStep::Constant:
        meterConstantEdit_->setText(identity.meterConstantText());
        break;
    case ParamStep::Flags:
        // Without flags both boxes go to their third state, grey lamps and not-read captions.
        if (identity.flags) {
            setFlags(*identity.flags);
        } else {
            showSeasonChangeNotRead();
            showSeasonNotRead();
        }
        break;
    }
}

void ParametersPage::showClock(const ClockReading& clock)
{
    meterTimeEdit_->setText(clock.timeText);
    meterDateEdit_->setText(clock.dateText);
    // An absent difference leaves the field's earlier text in place, since nothing clears it here.
    if (clock.difference)
        clockDifferenceEdit_->setText(*clock.difference);
}

void ParametersPage::setFlags(const MeterFlags& flags)
{
    // Recording the state lets restoreSeasonChangeBox return to it after an unconfirmed toggle.
    const bool allowed = flags.seasonChangeAllowed();
    shownSeasonChange_ = allowed;
    seasonChangeBox_->showState(allowed);
    // Only the not-read caption is replaced. An "разрешен"/"запрещен" caption from
    // showSeasonChange stays, while the lamp below still follows the read.
    if (seasonChangeBox_->text() == kSeasonChangeNotRead)
        seasonChangeBox_->setText(kSeasonChangeCaption);
    seasonChangeLamp_->setColor(allowed ? FlashColour::Lime : FlashColour::Red);
    // Summer shows kYellow and "Сезон Лето", winter kSkyBlue and "Сезон Зима".
    const bool summer = flags.summer();
    shownSeason_ = summer;
    seasonBox_->showState(summer);
    seasonBox_->setText(summer ? kSeasonSummer : kSeasonWinter);
    seasonLamp_->setColor(summer ? kYellow : kSkyBlue);
}

// With withTime false the time field keeps its text and only the date and difference change.
void ParametersPage::showClockRefresh(const ClockReading& clock, bool withTime)
{
    if (withTime)
        meterTimeEdit_->setText(clock.timeText);
    meterDateEdit_->setText(clock.dateText);
    if (clock.difference)
        clockDifferenceEdit_->setText(*clock.difference);
}

// Unlike setFlags, the caption always names the state, e.g. false gives kSeasonChangeForbidden and
// a red lamp.
void ParametersPage::showSeasonChange(bool allowed)
{
    shownSeasonChange_ = allowed;
    seasonChangeBox_->showState(allowed);
    seasonChangeBox_->setText(allowed ? kSeasonChangeAllowed : kSeasonChangeForbidden);
    seasonChangeLamp_->setColor(allowed ? FlashColour::Lime : FlashColour::Red);
}

void ParametersPage::showSeason(bool summer)
{
    shownSeason_ = summer;
    seasonBox_->showState(summer);
    seasonBox_->setText(summer ? kSeasonSummer : kSeasonWinter);
    seasonLamp_->setColor(summer ? kYellow : kSkyBlue);
}

// Touches only the box's state, never its lamp or caption. An empty shownSeasonChange_ puts the
// box in its third state.
void ParametersPage::restoreSeasonChangeBox()
{
    if (shownSeasonChange_)
        seasonChangeBox_->showState(*shownSeasonChange_);
    else
        seasonChangeBox_->showNotRead();
}

void ParametersPage::restoreSeasonBox()
{
    if (shownSeason_)
        seasonBox_->showState(*shownSeason_);
    else
        seasonBox_->showNotRead();
}

// Emptying the remembered state makes a later restoreSeasonChangeBox show the third state too.
void ParametersPage::showSeasonChangeNotRead()
{
    shownSeasonChange_.reset();
    seasonChangeBox_->showNotRead();
    seasonChangeBox_->setText(kSeasonChangeNotRead);
    seasonChangeLamp_->setColor(kNoReading);
}

void ParametersPage::showSeasonNotRead()
{
    shownSeason_.reset();
    seasonBox_->showNotRead();
    seasonBox_->setText(kSeasonNotRead);
    seasonLamp_->setColor(kNoReading);
}

void ParametersPage::showClockNotRead()
{
    meterTimeEdit_->clear();
    meterDateEdit_->clear();
    clockDifferenceEdit_->clear();
}

void ParametersPage::showFactoryNumber(std::uint32_t number)
{
    factoryNumberEdit_->setText(QString::number(number));
}

void ParametersPage::appendRepeatTrace(int repeat)
{
    // The number is appended to whatever the field holds, so calls accumulate: "2.1" with repeat 3
    // becomes "2.13", and a further 4 gives "2.134".
    firmwareEdit_->setText(firmwareEdit_->text() + QString::number(repeat));
}

void ParametersPage::setPasswordText(const QString& password)
{
    // A new password starts masked, whatever the operator revealed before.
    maskSecretField(passwordEdit_);
    passwordEdit_->setText(password);
}

QString ParametersPage::passwordText() const { return passwordEdit_->text(); }

// Controls are hidden except the flag panels, which are only disabled so the flags stay visible.
// refreshClock_ is not in writeButtons and stays usable. Because read/write shows the whole
// error-reset group, any setErrorResetVisible(false) must come after setReadOnly(false).
void ParametersPage::setReadOnly(bool readOnly)
{
    for (QWidget* button : writeButtons())
        button->setVisible(!readOnly);
    passwordEdit_->setVisible(!readOnly);
    passwordLabel_->setVisible(!readOnly);
    errorResetGroup_->setVisible(!readOnly);
    seasonChangePanel_->setEnabled(!readOnly);
    seasonPanel_->setEnabled(!readOnly);
    if (!readOnly)
        hideErrorResetResult();
}

void ParametersPage::setErrorResetVisible(bool visible) { errorResetGroup_->setVisible(visible); }

// Exactly one of the two pictures is visible after this call.
void ParametersPage::showErrorResetResult(bool accepted)
{
    resetAccepted_->setVisible(accepted);
    resetRefused_->setVisible(!accepted);
}

void ParametersPage::hideErrorResetResult()
{
    resetAccepted_->hide();
    resetRefused_->hide();
}

QList<QWidget*> ParametersPage::writeButtons() const
{
    // The four change buttons; refreshClock_ and resetErrors_ are deliberately absent.
    return {changeSubscriber_, changeAddress_, changePassword_, changeClock_};
}

}  // namespace solvex
