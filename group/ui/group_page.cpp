/*
 * Builds the group page's three panels (broadcasts, address by factory number, an address for
 * every meter), each with a help panel beside it, and connects every button to a handler on the
 * shared MeterLink. Each handler that sends first asks OperationGate whether another operation is
 * running, and stops silently if so. Typed numbers go through numberOrRefusal and
 * factoryNumberOrRefusal, which show a refusal on the notice. The command then runs under a busy
 * cursor, and the outcome is marked by colouring the address field or showing the notice. A mark
 * is held by link_.pause and then cleared, so the handler returns only after the mark is gone.
 * "Открыть счетчик" and "Опрос линии" only emit signals for the window to act on.
 */
#include "group/ui/group_page.h"

#include "group/group_commands.h"
#include "link/address_text.h"
#include "link/meter_link.h"
#include "widgets/busy_cursor.h"
#include "widgets/field_background.h"
#include "widgets/field_flash.h"
#include "widgets/help_panel.h"
#include "widgets/operation_gate.h"
#include "widgets/ui_text.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

namespace solvex {

namespace {

// Factory numbers and network addresses: unsigned 32-bit numbers, up to 10
// decimal digits. A value above the range is refused when it is used.
QLineEdit* makeNumberField(const QString& name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    // Only decimal digits, at most kAddressDigits of them, can be typed. A value of that length
    // above 4294967295 still passes here and is refused later by parseAddressEntry as TooLarge.
    edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("\\d{0,%1}").arg(kAddressDigits)), edit));
    edit->setMaxLength(kAddressDigits);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit->setAccessibleName(name);
    // The width fits the widest 32-bit value plus a 16-pixel margin.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("4294967295")) + 16);
    return edit;
}

}  // namespace

GroupPage::GroupPage(MeterLink& link, QWidget* parent) : QWidget(parent), link_(link)
{
    setObjectName(QStringLiteral("Group"));

    // ---- broadcast commands ----
    broadcastPanel_ = new QGroupBox(GroupText::BroadcastPanel, this);
    broadcastPanel_->setObjectName(QStringLiteral("broadcastPanel"));
    auto* broadcast = new QGridLayout(broadcastPanel_);
    blink_ = new QPushButton(GroupText::Blink, broadcastPanel_);
    blink_->setObjectName(QStringLiteral("blink"));
    showNumber_ = new QPushButton(GroupText::ShowNumber, broadcastPanel_);
    showNumber_->setObjectName(QStringLiteral("showNumber"));
    minutes_ = new QSpinBox(broadcastPanel_);
    minutes_->setObjectName(QStringLiteral("showMinutes"));
    minutes_->setRange(kShowNumberMinMinutes, kShowNumberMaxMinutes);
    minutes_->setValue(kShowNumberMinMinutes);
    minutes_->setAccessibleName(QStringLiteral("Время показа заводского номера, мин"));
    hideNumber_ = new QPushButton(GroupText::HideNumber, broadcastPanel_);
    hideNumber_->setObjectName(QStringLiteral("hideNumber"));
    for (QPushButton* b : {blink_, showNumber_, hideNumber_})
        b->setMinimumHeight(28);
    broadcast->addWidget(blink_, 0, 0);
    broadcast->addWidget(showNumber_, 1, 0);
    broadcast->addWidget(minutes_, 1, 1);
    broadcast->addWidget(hideNumber_, 2, 0);
    broadcast->setColumnStretch(0, 1);

    // ---- address by factory number ----
    addressPanel_ = new QGroupBox(GroupText::AddressPanel, this);
    addressPanel_->setObjectName(QStringLiteral("addressPanel"));
    auto* address = new QGridLayout(addressPanel_);
    auto* factoryLabel = new QLabel(GroupText::FactoryNumber, addressPanel_);
    factory_ = makeNumberField(GroupText::FactoryNumber, addressPanel_);
    factory_->setObjectName(QStringLiteral("ESBPosEdit11"));
    factory_->setToolTip(GroupText::FactoryHint);
    // The factory field starts at 1, a number factoryNumberOrRefusal accepts. An empty field or 0
    // would be refused.
    factory_->setText(QStringLiteral("1"));
    factoryLabel->setBuddy(factory_);
    find_ = new QPushButton(GroupText::Find, addressPanel_);
    find_->setObjectName(QStringLiteral("find"));
    openMeter_ = new QPushButton(GroupText::OpenMeter, addressPanel_);
    openMeter_->setObjectName(QStringLiteral("openMeter"));
    openMeter_->setToolTip(QStringLiteral("Найти счетчик по заводскому номеру и открыть сеанс с ним"));
    // Parented to the page rather than the address panel. Adding it to allPanel_'s layout below
    // gives it that panel as its parent.
    survey_ = new QPushButton(GroupText::Survey, this);
    survey_->setObjectName(QStringLiteral("lineSurvey"));
    survey_->setToolTip(QStringLiteral("Список счетчиков линии и их опрос"));
    copy_ = new QPushButton(GroupText::Copy, addressPanel_);
    copy_->setObjectName(QStringLiteral("copyFactory"));
    copy_->setAccessibleName(QStringLiteral("Заводской № в сетевой адрес"));
    auto* addressLabel = new QLabel(GroupText::NetworkAddress, addressPanel_);
    address_ = makeNumberField(GroupText::NetworkAddress, addressPanel_);
    address_->setObjectName(QStringLiteral("networkAddress"));
    address_->setText(QStringLiteral("0"));
    addressLabel->setBuddy(address_);
    set_ = new QPushButton(GroupText::Set, addressPanel_);
    set_->setObjectName(QStringLiteral("setAddress"));
    set_->setToolTip(uiText(GroupText::SetHint));
    set_->setAccessibleName(QStringLiteral("Установить сетевой адрес"));
    // Stays disabled until findClicked gets an answer; any failed find disables it again.
    set_->setEnabled(false);
    notice_ = new QLabel(addressPanel_);
    notice_->setObjectName(QStringLiteral("notice"));
    notice_->setAccessibleName(QStringLiteral("Сообщение"));
    QPalette noticePal = notice_->palette();
    noticePal.setColor(QPalette::WindowText, kFuchsia);
    notice_->setPalette(noticePal);
    QFont bold = notice_->font();
    bold.setBold(true);
    notice_->setFont(bold);
    // The notice keeps its place while hidden, so that showing it during a
    // blocking wait needs no new layout pass before it is painted.
    QSizePolicy keepPlace = notice_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    notice_->setSizePolicy(keepPlace);
    // Hidden until a notice is shown. Every path that shows it also hides it, except a successful
    // find, which only hides it.
    notice_->hide();
    address->addWidget(factoryLabel, 0, 0);
    address->addWidget(addressLabel, 0, 2);
    address->addWidget(factory_, 1, 0);
    address->addWidget(copy_, 1, 1);
    address->addWidget(address_, 1, 2);
    address->addWidget(set_, 1, 3);
    address->addWidget(find_, 2, 0);
    address->addWidget(openMeter_, 2, 1, 1, 2, Qt::AlignLeft);
    address->addWidget(notice_, 3, 0, 1, 4);
    address->setColumnStretch(3, 1);

    // ---- every meter takes its factory number as address ----
    allPanel_ = new QGroupBox(GroupText::AllPanel, this);
    allPanel_->setObjectName(QStringLiteral("allPanel"));
    auto* all = new QHBoxLayout(allPanel_);
    setAll_ = new QPushButton(GroupText::Set, allPanel_);
    setAll_->setObjectName(QStringLiteral("setAllAddresses"));
    setAll_->setAccessibleName(QStringLiteral("Установить сетевой адрес всем счетчикам"));
    all->addWidget(setAll_);
    all->addStretch();
    all->addWidget(survey_);

    // ---- help panels ----
    const std::array<QString, 3> helpTexts{GroupText::BroadcastHelp, GroupText::AddressHelp, GroupText::AllHelp};
    const std::array<QString, 3> helpNames{QStringLiteral("Справка о широковещательных командах"),
                                           QStringLiteral("Справка об изменении сетевого адреса"),
                                           QStringLiteral("Справка об установке адреса всем счетчикам")};
    for (int i = 0; i < 3; ++i) {
        help_[i] = new HelpPanel(this);
        help_[i]->setObjectName(QStringLiteral("groupHelp%1").arg(i + 1));
        help_[i]->setHelpText(helpTexts[i]);
        help_[i]->setToolTip(GroupText::HelpHint);
        help_[i]->setAccessibleName(helpNames[i]);
    }
    // The first panel is passed as the upper one, the one a click on any of the three panels
    // hides.
    stackHelpPanels(help_[0], {help_[0], help_[1], help_[2]});

    auto* page = new QGridLayout(this);
    page->addWidget(broadcastPanel_, 0, 0);
    page->addWidget(help_[0], 0, 1);
    page->addWidget(addressPanel_, 1, 0);
    page->addWidget(help_[1], 1, 1);
    page->addWidget(allPanel_, 2, 0);
    page->addWidget(help_[2], 2, 1);
    page->setColumnStretch(0, 1);
    // The empty fourth row takes the spare height, so the panels stay at the top.
    page->setRowStretch(3, 1);

    connect(blink_, &QPushButton::clicked, this, &GroupPage::blinkClicked);
    connect(showNumber_, &QPushButton::clicked, this, &GroupPage::showNumberClicked);
    connect(hideNumber_, &QPushButton::clicked, this, &GroupPage::hideNumberClicked);
    connect(find_, &QPushButton::clicked, this, &GroupPage::findClicked);
    connect(openMeter_, &QPushButton::clicked, this, &GroupPage::openMeterClicked);
    // Forwarded straight to the signal; nothing is sent from here.
    connect(survey_, &QPushButton::clicked, this, &GroupPage::surveyRequested);
    connect(copy_, &QPushButton::clicked, this, &GroupPage::copyClicked);
    connect(set_, &QPushButton::clicked, this, &GroupPage::setClicked);
    connect(setAll_, &QPushButton::clicked, this, &GroupPage::setAllClicked);
}

void GroupPage::showFactoryNumber(std::optional<std::uint32_t> number)
{
    // With no number the field is left empty rather than showing 0.
    factory_->setText(number ? QString::number(*number) : QString());
}

std::optional<std::uint32_t> GroupPage::numberOrRefusal(const QLineEdit* edit, const QString& tooLarge)
{
    // Only a TooLarge entry is refused. For example, "4294967296" shows `tooLarge` for kNoticeMs
    // and gives nothing. Every other entry returns its value.
    const AddressEntry entry = parseAddressEntry(edit->text());
    if (entry.kind == AddressEntry::Kind::TooLarge) {
        flashNotice(tooLarge);
        return std::nullopt;
    }
    return entry.value;  // empty counts as 0
}

std::optional<std::uint32_t> GroupPage::factoryNumberOrRefusal()
{
    const auto number = numberOrRefusal(factory_, AddressText::FactoryTooLarge);
    // Both an empty field and "0" give 0 and are refused with ZeroRefused. A too-large value has
    // already been refused by numberOrRefusal.
    if (number && *number == 0) {
        flashNotice(GroupText::ZeroRefused);
        return std::nullopt;
    }
    return number;
}

QString findFailureText(const FactoryAddressResult& result)
{
    switch (result.outcome) {
    case FactoryAddressResult::Outcome::Refused: {
        // A refusal is named by its status text; when meterStatusText gives only blanks, by the
        // numeric code instead, as in "код 5".
        const QString why = meterStatusText(result.status).trimmed();
        return GroupText::Refused.arg(why.isEmpty() ? GroupText::StatusCode.arg(result.status) : why);
    }
    case FactoryAddressResult::Outcome::Garbled:
        return GroupText::Garbled;
    default:
        // Silence and any other outcome show the result's own cause when it has one, else
        // NotFound.
        return result.cause.isEmpty() ? GroupText::NotFound : result.cause;
    }
}

void GroupPage::showNotice(const QString& text)
{
    notice_->setText(text);
    notice_->show();
}

void GroupPage::flashNotice(const QString& text)
{
    showNotice(text);
    // repaint paints at once, because the pause below blocks before the event loop could paint.
    // The notice keeps its place while hidden, so no relayout is needed first.
    notice_->repaint();
    link_.pause(kNoticeMs);
    notice_->hide();
}

void GroupPage::blinkClicked()
{
    if (OperationGate::refused())
        return;
    // The button is disabled and repainted before the blocking broadcast so it shows as busy. The
    // busy cursor scope closes before the button is enabled again.
    blink_->setEnabled(false);
    blink_->repaint();
    {
        BusyCursorScope busy;
        GroupBlink(link_);
    }
    blink_->setEnabled(true);
}

void GroupPage::showNumberClicked()
{
    if (OperationGate::refused())
        return;
    // The minutes come from the spin box, limited to kShowNumberMinMinutes..kShowNumberMaxMinutes.
    GroupShowFactoryNumber(link_, minutes_->value());
}

void GroupPage::hideNumberClicked()
{
    if (OperationGate::refused())
        return;
    // Removing the number is the same command sent with 0 minutes.
    GroupShowFactoryNumber(link_, 0);
}

std::optional<GroupPage::TypedFind> GroupPage::findTypedMeter()
{
    if (OperationGate::refused())
        return std::nullopt;
    const auto number = factoryNumberOrRefusal();
    if (!number)
        return std::nullopt;
    // The busy cursor is held only while the find request runs. It is restored when the function
    // returns.
    BusyCursorScope busy;
    return TypedFind{*number, FindAddressByFactoryNumber(link_, *number)};
}

void GroupPage::findClicked()
{
    const auto found = findTypedMeter();
    if (!found)
        return;
    const FactoryAddressResult& result = found->result;
    if (result.outcome == FactoryAddressResult::Outcome::Answered) {
        // The address is read only on Answered, the outcome that carries it.
        address_->setText(QString::number(*result.address));
        setFieldBackground(address_, FlashColour::Lime);
        set_->setEnabled(true);
        notice_->hide();
    } else {
        setFieldBackground(address_, FlashColour::Red);
        set_->setEnabled(false);
        showNotice(findFailureText(result));
    }
    // The whole page is repainted so the colour and the notice show during the pause. Afterwards
    // both are cleared, but set_ keeps the state chosen above.
    repaint();
    link_.pause(kFindMarkMs);
    setFieldBackground(address_, std::nullopt);
    notice_->hide();
}

void GroupPage::openMeterClicked()
{
    const auto found = findTypedMeter();
    if (!found)
        return;
    const FactoryAddressResult& result = found->result;
    if (result.outcome == FactoryAddressResult::Outcome::Answered) {
        notice_->hide();
        // On success nothing is paused or marked; the window takes over with the number and the
        // answered address.
        emit openMeterFound(found->number, *result.address);
        return;
    }
    flashNotice(findFailureText(result));
}

// The text is copied unchecked; setClicked refuses it if it is too large.
void GroupPage::copyClicked() { address_->setText(factory_->text()); }

void GroupPage::setClicked()
{
    if (OperationGate::refused())
        return;
    // The factory number is checked before the wanted address. The first refusal flashes its
    // notice and nothing is sent.
    const auto number = factoryNumberOrRefusal();
    if (!number)
        return;
    const auto wanted = numberOrRefusal(address_, AddressText::AddressTooLarge);
    if (!wanted)
        return;
    FactoryAddressResult result;
    {
        BusyCursorScope busy;
        result = SetAddressByFactoryNumber(link_, *number, *wanted);
    }
    // Confirmed only when the meter answered with the very address asked for. For example, wanted
    // 5 with an answer of 7 marks the field red, and so does an answer with no address.
    const bool confirmed =
        result.outcome == FactoryAddressResult::Outcome::Answered && result.address == *wanted;
    setFieldBackground(address_, confirmed ? FlashColour::Lime : FlashColour::Red);
    address_->repaint();
    link_.pause(kSetMarkMs);
    setFieldBackground(address_, std::nullopt);
}

void GroupPage::setAllClicked()
{
    if (OperationGate::refused())
        return;
    // No field is read: every meter that hears takes its own factory number.
    GroupAddressFromFactoryNumber(link_);
}

}  // namespace solvex
