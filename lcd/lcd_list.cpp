/*
 * Handles the meter's display list: the names of its 18 rows for each display type, the decoding
 * of the list of (parameter, seconds) pairs, and the LcdParameter table that is edited and checked
 * before a write. ReadLcdList and WriteLcdList drive the exchanges over MeterLink and map the
 * link's outcome onto LcdExchange. A write whose reply is damaged, cut or late reads the list back
 * to confirm it. The text functions turn each result into the message shown.
 */
#include "lcd/lcd_list.h"

#include <algorithm>

#include "link/frame.h"
#include "link/meter_link.h"

namespace solvex {

namespace {

const std::array<QStringView, kLcdRows> kNamesVariant1{
    u"Активная энергия - 0 т",
    u"Активная энергия - 1 т",
    u"Активная энергия - 2 т",
    u"Активная энергия - 3 т",
    u"Активная энергия - 4 т",
    u"Активная энергия - 5 т",
    u"Мощность",
    u"3-х минутная мощность (PC)",
    u"Лимит мощности (PL)",
    u"Напряжение",
    u"Ток",
    u"Частота",
    u"Время в формате чч:мм:сс",
    u"Время в формате чч:мм",
    u"Дата",
    u"Температура (t)",
    u"Ошибка 0",
    u"Ошибка 1",
};
const std::array<QStringView, kLcdRows> kNamesVariant2{
    u"Активная энергия - 0 т",
    u"Активная энергия - 1 т",
    u"Активная энергия - 2 т",
    u"Активная энергия - 3 т",
    u"Активная энергия - 4 т",
    u"Активная энергия - 5 т",
    u"Суммарная мощность   (Р)",
    u"Мощность по фазе  А  (РА)",
    u"Мощность по фазе  В  (РВ)",
    u"Мощность по фазе  С  (Рс)",
    u"5-минутная мощность  (PC)",
    u"Лимит мощности (PL)",
    u"Время в формате чч:мм:сс",
    u"Время в формате чч:мм",
    u"Дата",
    u"Температура (t)",
    u"Ошибка 0",
    u"Ошибка 1",
};
// Rows 7..12 name different values in the two variants.
constexpr int kFirstVariantRow = 7;
constexpr int kLastVariantRow = 12;

// The read asks for the list from slot 0, all 18 slots.
constexpr char kReadFirstSlot = 0x00;
// The count of 18 equals the number of names in each variant, so one read covers every row.
constexpr char kReadSlotCount = kLcdRows;
// The write's byte 0: the first slot written.
constexpr char kWriteFirstSlot = 0x00;
// The meter needs this long before it answers a list write.
constexpr int kWriteAnswerPauseMs = 200;

// Returned by row() for any out-of-range row, so callers always get an entry.
const LcdEntry kNoEntry{};

// Maps the link's last receive outcome onto the display exchange. A reply counts as Done only when
// its status is 0, and an outcome missing from the switch becomes BadReply.
LcdExchange outcomeOf(const MeterLink& link)
{
    switch (link.lastOutcome()) {
    case ReceiveOutcome::Abandoned:
        // Not sent: another meter answered the idle re-open, the address is
        // unknown, or nobody answered the re-open.
        if (link.otherMeterFound())
            return LcdExchange::Abandoned;
        return link.addressKnown() ? LcdExchange::NoAnswer : LcdExchange::NotSent;
    case ReceiveOutcome::NoAnswer: return LcdExchange::NoAnswer;
    case ReceiveOutcome::PortLost: return LcdExchange::PortLost;
    case ReceiveOutcome::Replied: return link.replyStatus() == 0 ? LcdExchange::Done : LcdExchange::Refused;
    case ReceiveOutcome::CrcMismatch: return LcdExchange::Damaged;
    case ReceiveOutcome::LateHeader: return LcdExchange::Late;
    case ReceiveOutcome::Truncated: return LcdExchange::Cut;
    }
    return LcdExchange::BadReply;
}

// Uses the meter's text for the status, or "код N" when that text is blank.
QString refusalText(std::uint8_t status)
{
    const QString text = meterStatusText(status).trimmed();
    return text.isEmpty() ? QStringLiteral("код %1").arg(status) : text;
}

}  // namespace

// Type "1" takes all of variant 1, and type "2" all of variant 2. Any other type takes variant 2
// except for rows 7 to 12, which are named by number; for example, type "3" gives row 9 the name
// "Параметр № 9".
QList<QString> lcdParameterNames(const QString& lcdType)
{
    QList<QString> names;
    const bool single = lcdType == QLatin1String("1");
    const bool three = lcdType == QLatin1String("2");
    for (int i = 0; i < kLcdRows; ++i) {
        const int k = i + 1;
        if (single)
            names.append(kNamesVariant1[i].toString());
        else if (three || k < kFirstVariantRow || k > kLastVariantRow)
            names.append(kNamesVariant2[i].toString());
        else
            names.append(QStringLiteral("Параметр № %1").arg(k));
    }
    return names;
}

// Reads the payload as pairs of parameter number and seconds. The end marker or an odd last byte
// stops the loop, and parameter 0 marks an empty slot. Numbers above kLcdRows go once each into
// unknown. For example, the bytes 3, 10, 0, 0 give the single entry (3, 10).
LcdListReading decodeLcdList(const QByteArray& payload)
{
    LcdListReading out;
    for (qsizetype pos = 0; pos < payload.size(); pos += 2) {
        const int parameter = ReplyFrame::byteAt(payload, pos);
        if (parameter == kLcdListEnd)
            break;
        if (pos + 1 >= payload.size())
            break;  // a parameter without its seconds
        if (parameter == 0)
            continue;
        if (parameter > kLcdRows) {
            if (!out.unknown.contains(parameter))
                out.unknown.append(parameter);
            continue;
        }
        out.shown.append({parameter, ReplyFrame::byteAt(payload, pos + 1)});
    }
    return out;
}

// ---- the table -------------------------------------------------------------------

const LcdEntry& LcdParameter::row(int k) const
{
    // k is 1-based.
    return k >= 1 && k <= rowCount() ? rows_[k - 1] : kNoEntry;
}

void LcdParameter::clear()
{
    rows_.clear();
    unknown_.clear();
    read_ = false;
}

// Rebuilds the table for the display type: every row is hidden, its name is cut to kParamSize
// characters and its time is kLcdOnSeconds.
void LcdParameter::FillTable_Led(const QString& lcdType)
{
    clear();
    for (const QString& name : lcdParameterNames(lcdType))
        rows_.append({false, name.left(kParamSize), kLcdOnSeconds});
}

void LcdParameter::startRead()
{
    for (LcdEntry& e : rows_) {
        e.visible = false;
        e.time = 0;
    }
    unknown_.clear();
    read_ = false;
}

// Starts from a table with every row hidden and shows only the rows the reading names. Numbers
// beyond the current rows are skipped, and read_ becomes true only if the table has rows.
void LcdParameter::showReading(const LcdListReading& reading)
{
    startRead();
    for (const LcdListPair& slot : reading.shown) {
        if (slot.parameter < 1 || slot.parameter > rowCount())
            continue;
        LcdEntry& e = rows_[slot.parameter - 1];
        e.visible = true;
        e.time = slot.seconds;
    }
    unknown_ = reading.unknown;
    read_ = !rows_.isEmpty();
}

// Returns every row it changed so the caller can redraw them. A row that is switched on gets
// kLcdOnSeconds, and a row that is switched off gets 0.
QList<int> LcdParameter::toggle(int k)
{
    if (k < 1 || k > rowCount())
        return {};
    LcdEntry& e = rows_[k - 1];
    e.visible = !e.visible;
    e.time = e.visible ? kLcdOnSeconds : 0;
    QList<int> changed{k};
    // The two clock formats: toggling either one, whichever way, takes the
    // other off the display.
    if (k == kLcdClockLong || k == kLcdClockShort) {
        const int other = k == kLcdClockLong ? kLcdClockShort : kLcdClockLong;
        if (other <= rowCount() && rows_[other - 1].visible) {
            rows_[other - 1].visible = false;
            rows_[other - 1].time = 0;
            changed.append(other);
        }
    }
    return changed;
}

bool LcdParameter::setTime(int k, int seconds)
{
    // The limit of 255 is there because writePayload stores the time in one byte.
    if (k < 1 || k > rowCount() || seconds < 0 || seconds > 255)
        return false;
    rows_[k - 1].time = seconds;
    return true;
}

// Stops at the first problem, going from row 1 upward. A shown row needs a positive time. A hidden
// row has its time set to 0 as a side effect, and a hidden tariff row k stands for tariff k − 1,
// which must not be in use. A default LcdCheck means the list can be written.
LcdCheck LcdParameter::checkForWrite(const std::set<int>& tariffsInUse)
{
    for (int k = 1; k <= rowCount(); ++k) {
        LcdEntry& e = rows_[k - 1];
        if (e.visible) {
            if (e.time <= 0) {
                return {LcdCheck::Result::TimeMissing, k, 0,
                        LcdText::TimeMissingHead + e.param + LcdText::TimeMissingTail};
            }
            continue;
        }
        e.time = 0;
        const int tariff = k - 1;
        if (k >= kLcdFirstTariffRow && k <= kLcdLastTariffRow && tariffsInUse.count(tariff)) {
            return {LcdCheck::Result::TariffInUse, k, tariff,
                    LcdText::TariffHead + QString::number(tariff) + LcdText::TariffTail};
        }
    }
    return {};
}

QByteArray LcdParameter::writePayload() const
{
    // 1 + 18 × 2 = 37 bytes. Slot k carries parameter k and its seconds, or 0, 0 when the row is
    // hidden or does not exist.
    QByteArray out(1, kWriteFirstSlot);
    for (int k = 1; k <= kLcdRows; ++k) {
        const LcdEntry& e = row(k);
        const bool on = k <= rowCount() && e.visible;
        out.append(char(on ? k : 0));
        out.append(char(on ? std::uint8_t(e.time) : 0));
    }
    return out;
}

// ---- exchanges ---------------------------------------------------------------------

LcdReadResult ReadLcdList(MeterLink& link)
{
    // Asks for kReadSlotCount slots, starting at slot kReadFirstSlot.
    link.request(Cmd::ReadLcdList, QByteArray{QByteArray(1, kReadFirstSlot) + QByteArray(1, kReadSlotCount)});
    link.CRCNew();
    link.ReadCounter();
    LcdReadResult out;
    out.outcome = outcomeOf(link);
    out.status = link.replyStatus();
    // A reply with status 0 that confirmed() does not accept for this command becomes BadReply,
    // and only a Done reply is decoded.
    if (out.outcome == LcdExchange::Done && !link.confirmed(Cmd::ReadLcdList))
        out.outcome = LcdExchange::BadReply;
    if (out.outcome == LcdExchange::Done)
        out.list = decodeLcdList(link.replyPayload());
    return out;
}

LcdWriteResult WriteLcdList(MeterLink& link, const QByteArray& payload)
{
    link.request(Cmd::WriteLcdList, payload);
    // The meter is given its answer pause only when CRCNew() returns true.
    if (link.CRCNew())
        link.pause(kWriteAnswerPauseMs);
    link.ReadCounter();
    LcdWriteResult out;
    out.outcome = outcomeOf(link);
    out.status = link.replyStatus();
    if (out.outcome == LcdExchange::Done && !link.confirmed(Cmd::WriteLcdList))
        out.outcome = LcdExchange::BadReply;
    // Only a damaged, cut or late reply leads to a read-back. A refusal, silence or lost port is
    // reported as it is.
    if (out.outcome == LcdExchange::Damaged || out.outcome == LcdExchange::Cut || out.outcome == LcdExchange::Late) {
        out.readBack = ReadLcdList(link);
        if (out.readBack->outcome == LcdExchange::Done) {
            // The meter may keep its slots in its own order.
            const auto byParameter = [](QList<LcdListPair> pairs) {
                std::sort(pairs.begin(), pairs.end(),
                          [](const LcdListPair& a, const LcdListPair& b) { return a.parameter < b.parameter; });
                return pairs;
            };
            // The write counts as confirmed only when the read-back and the written list hold the
            // same pairs once sorted by parameter, and the read-back has no unknown parameters.
            out.confirmedByReadBack = byParameter(out.readBack->list.shown) ==
                                          byParameter(listOfPayload(payload).shown) &&
                                      out.readBack->list.unknown.isEmpty();
        }
    }
    return out;
}

// Decodes a write payload in the same way as a read, which lets WriteLcdList compare the two.
LcdListReading listOfPayload(const QByteArray& payload)
{
    // The payload's first byte is the first slot's number, then the pairs.
    return decodeLcdList(payload.mid(1));
}

// Done gives an empty string, so callers can treat empty as success.
QString lcdReadFailureText(const LcdReadResult& result)
{
    const QString head = QStringLiteral("Список параметров ЖКИ не считан: ");
    switch (result.outcome) {
    case LcdExchange::Done: return {};
    case LcdExchange::NoAnswer: return head + QStringLiteral("счетчик не ответил.");
    case LcdExchange::Abandoned: return head + QStringLiteral("запрос не отправлен.");
    case LcdExchange::NotSent:
        return head + QStringLiteral("запрос не отправлен: адрес счетчика неизвестен, нужна проверка обмена.");
    case LcdExchange::Damaged: return head + QStringLiteral("ответ счетчика искажен (ошибка CRC).");
    case LcdExchange::Cut: return head + QStringLiteral("ответ счетчика оборван.");
    case LcdExchange::Late: return head + QStringLiteral("ответ счетчика запаздывает.");
    case LcdExchange::BadReply: return head + QStringLiteral("ответ счетчика не подходит к запросу.");
    case LcdExchange::PortLost: return head + QStringLiteral("устройство порта отключено.");
    case LcdExchange::Refused: return head + QStringLiteral("счетчик отказал (%1).").arg(refusalText(result.status));
    }
    return {};
}

namespace {
// Why the reply to a write was not usable, for "Запись списка не подтверждена: ...".
QString damagedReplyText(LcdExchange outcome)
{
    switch (outcome) {
    case LcdExchange::Damaged: return QStringLiteral("ответ счетчика искажен (ошибка CRC)");
    case LcdExchange::Cut: return QStringLiteral("ответ счетчика оборван");
    case LcdExchange::Late: return QStringLiteral("ответ счетчика запаздывает");
    default: return QStringLiteral("ответ счетчика не подходит к запросу");
    }
}
}  // namespace

QString lcdWriteResultText(const LcdWriteResult& result)
{
    switch (result.outcome) {
    case LcdExchange::Done: return QStringLiteral("Список параметров ЖКИ записан в счетчик.");
    case LcdExchange::NoAnswer: return QStringLiteral("Запись списка не подтверждена: счетчик не ответил.");
    case LcdExchange::Abandoned: return QStringLiteral("Список параметров ЖКИ не отправлен в счетчик.");
    case LcdExchange::NotSent:
        return QStringLiteral("Список параметров ЖКИ не отправлен в счетчик: адрес счетчика неизвестен, "
                              "нужна проверка обмена.");
    case LcdExchange::Damaged:
    case LcdExchange::Cut:
    case LcdExchange::Late:
        // There are three cases: the read-back matched, the read-back came but differs and the
        // table shows it, or the read-back itself failed.
        if (result.confirmedByReadBack)
            return QStringLiteral("Список параметров ЖКИ записан в счетчик (%1; перечитанный список совпадает с "
                                  "записанным).")
                .arg(damagedReplyText(result.outcome));
        if (result.readBack && result.readBack->outcome == LcdExchange::Done)
            return QStringLiteral("Список параметров ЖКИ НЕ записан: %1, а перечитанный список счетчика другой; "
                                  "он показан в таблице.")
                .arg(damagedReplyText(result.outcome));
        return QStringLiteral("Запись списка не подтверждена: %1; перечитать список не удалось.")
            .arg(damagedReplyText(result.outcome));
    case LcdExchange::BadReply:
        return QStringLiteral("Запись списка не подтверждена: %1.").arg(damagedReplyText(result.outcome));
    case LcdExchange::PortLost:
        return QStringLiteral("Запись списка не подтверждена: устройство порта отключено.");
    case LcdExchange::Refused:
        return QStringLiteral("Список параметров ЖКИ НЕ записан: счетчик отказал (%1).")
            .arg(refusalText(result.status));
    }
    return {};
}

}  // namespace solvex
