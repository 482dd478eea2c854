// Page 9 ("Group"): commands for a line of several meters. Broadcasts that
// every meter hears, finding or setting a meter's network address by its
// factory number, and giving every meter its factory number as address.
// Each panel has a help panel beside it; a click on any of the three hides
// the upper one.
#pragma once

#include "group/group_commands.h"

#include <QColor>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace solvex {

class HelpPanel;
class MeterLink;

// The notice of a failed "Узнать": silence, a refusal with its status, or a
// garbled reply.
QString findFailureText(const FactoryAddressResult& result);

namespace GroupText {
inline const QString BroadcastPanel = QStringLiteral("Широковещательные команды");
inline const QString Blink = QStringLiteral("Помигать светодиодом");
inline const QString ShowNumber = QStringLiteral("Вывести на ЖКИ заводской номер");
inline const QString HideNumber = QStringLiteral("Убрать с ЖКИ заводской номер");
inline const QString AddressPanel = QStringLiteral("Изменение сетевого адреса по заводскому  №:");
inline const QString FactoryNumber = QStringLiteral("Заводской №");
inline const QString FactoryHint = QStringLiteral("Введите заводской номер");
inline const QString Find = QStringLiteral("Узнать");
inline const QString OpenMeter = QStringLiteral("Открыть счетчик");
inline const QString Survey = QStringLiteral("Опрос линии");
inline const QString Copy = QStringLiteral("------->");
inline const QString NetworkAddress = QStringLiteral("Сетевой адрес");
inline const QString Set = QStringLiteral("Установить");
inline const QString SetHint = QStringLiteral("Установить сетевой адрес\n\r      равный\n\rзаводскому номеру");
inline const QString ZeroRefused = QStringLiteral("Заводской № не может быть нулевым");
inline const QString NotFound = QStringLiteral("Счетчик с данным номером не отвечает");
inline const QString Refused = QStringLiteral("Счетчик с данным номером ответил отказом: %1");
inline const QString StatusCode = QStringLiteral("код %1");
inline const QString Garbled = QStringLiteral("Ответ счетчика с данным номером искажен");
inline const QString AllPanel = QStringLiteral("Установка сетевого адреса всем счетчикам");
inline const QString HelpHint = QStringLiteral("Щелкните, чтобы скрыть");
inline const QString BroadcastHelp = QStringLiteral(
    "При групповой команде все услышавшие\n\r"
    "команду счётчики должны ее выполнить.\n\r"
    "-------------------------------------\n\r"
    "По команде \"ПОМИГАТЬ СВЕТОДИОДОМ\"   \n\r"
    "будет периодическое включение светодиода\n\r"
    "в течение 2 сек (10 миганий, меандр). \n\r"
    "-------------------------------------\n\r"
    "По команде \"Вывести на ЖКИ заводской №\"  \n\r"
    "на ЖКИ отобразится заводской № счетчика \n\r"
    "на заданное справа от кнопки время (мин).\n\r"
    " По команде \"Убрать с ЖКИ заводской №\"\n\r"
    "      отображение прекратится. ");
inline const QString AddressHelp = QStringLiteral(
    "В поле “Заводской №” вводится номер счётчика, \n\rу которого необходимо изменить сетевой адрес.\n\r"
    "В поле “Сетевой адрес” вводится требуемый\n\rсетевой адрес (кнопка со стрелкой заполнит \n\r"
    "поле сетевого адреса заводским номером).\n\rПри нажатии на кнопку “установить” новый\n\r"
    "сетевой адрес будет присвоен счётчику с \n\rуказанным заводским номером.");
inline const QString AllHelp = QStringLiteral(
    "По кнопке “Установить” все услышавшие команду \n\rсчётчики в качестве сетевого адреса пропишут\n\r"
    "свой заводской номер.");
}  // namespace GroupText

class GroupPage : public QWidget {
    Q_OBJECT
public:
    static inline const QColor kFuchsia{0xFF, 0x00, 0xFF};
    // How long the notice and the colours stay.
    static constexpr int kNoticeMs = 1000;
    static constexpr int kFindMarkMs = 1000;
    static constexpr int kSetMarkMs = 2000;

    explicit GroupPage(MeterLink& link, QWidget* parent = nullptr);

    // The factory number of the last meter read (or found by an idle re-open).
    // Empty: the last read got no factory number, and the field says so.
    void showFactoryNumber(std::optional<std::uint32_t> number);

    // ---- operations of the controls ----
    void blinkClicked();        // "Помигать светодиодом"
    void showNumberClicked();   // "Вывести на ЖКИ заводской номер"
    void hideNumberClicked();   // "Убрать с ЖКИ заводской номер"
    void findClicked();         // "Узнать"
    // "Открыть счетчик": finds the meter of the field by its factory number;
    // a meter that answers is handed to the window (openMeterFound), one
    // that does not is named on the notice and nothing else is sent.
    void openMeterClicked();
    void copyClicked();         // "------->"
    void setClicked();          // "Установить" beside the fields
    void setAllClicked();       // "Установить" for every meter

    // ---- controls ----
    QGroupBox* broadcastPanel() const { return broadcastPanel_; }
    QGroupBox* addressPanel() const { return addressPanel_; }
    QGroupBox* allPanel() const { return allPanel_; }
    QPushButton* blinkButton() const { return blink_; }
    QPushButton* showNumberButton() const { return showNumber_; }
    QSpinBox* minutesSpin() const { return minutes_; }
    QPushButton* hideNumberButton() const { return hideNumber_; }
    QLineEdit* ESBPosEdit11() const { return factory_; }  // "Заводской №"
    QLineEdit* addressEdit() const { return address_; }   // "Сетевой адрес"
    QPushButton* findButton() const { return find_; }
    QPushButton* openMeterButton() const { return openMeter_; }
    QPushButton* surveyButton() const { return survey_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* setButton() const { return set_; }
    QLabel* noticeLabel() const { return notice_; }
    QPushButton* setAllButton() const { return setAll_; }
    HelpPanel* helpPanel(int index) const { return help_.at(index); }

signals:
    // "Открыть счетчик" found the meter: it answered with `address`.
    void openMeterFound(std::uint32_t factoryNumber, std::uint32_t address);
    // "Опрос линии".
    void surveyRequested();

private:
    // The number in `edit` (empty counts as 0); a value above 32 bits shows
    // `tooLarge` for its time and gives nothing.
    std::optional<std::uint32_t> numberOrRefusal(const QLineEdit* edit, const QString& tooLarge);
    // The factory number field's number; 0 (which every meter would take for
    // its own) and a value above 32 bits are refused on the notice.
    std::optional<std::uint32_t> factoryNumberOrRefusal();
    // The typed factory number and the meter's answer to the find request
    // (sent under the busy cursor); nothing when another operation runs or
    // the number was refused, and then nothing was sent.
    struct TypedFind {
        std::uint32_t number = 0;
        FactoryAddressResult result;
    };
    std::optional<TypedFind> findTypedMeter();
    // Shows `text` on the notice for its time, then hides it.
    void flashNotice(const QString& text);
    void showNotice(const QString& text);

    MeterLink& link_;
    QGroupBox* broadcastPanel_ = nullptr;
    QGroupBox* addressPanel_ = nullptr;
    QGroupBox* allPanel_ = nullptr;
    QPushButton* blink_ = nullptr;
    QPushButton* showNumber_ = nullptr;
    QSpinBox* minutes_ = nullptr;
    QPushButton* hideNumber_ = nullptr;
    QLineEdit* factory_ = nullptr;
    QLineEdit* address_ = nullptr;
    QPushButton* find_ = nullptr;
    QPushButton* openMeter_ = nullptr;
    QPushButton* survey_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* set_ = nullptr;
    QLabel* notice_ = nullptr;
    QPushButton* setAll_ = nullptr;
    std::array<HelpPanel*, 3> help_{};
};

}  // namespace solvex
