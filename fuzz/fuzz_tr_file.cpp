// The schedule file (*.tr) loader: any bytes are either refused with a
// message or give a content that fills a tariff model, which then saves to a
// file that loads again. The size limit is the loader's own, so it is
// checked here too.
#include "tariff/schedule_file.h"
#include "tariff/tariff_model.h"

#include <cstddef>
#include <cstdint>

using namespace solvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const auto content = parseScheduleFile(bytes, &error);
    if (!content) {
        if (error.isEmpty())
            __builtin_trap();  // a refusal always says why
        return 0;
    }
    if (bytes.size() > ScheduleFileLimits::kMaxFileSize || content->holidays.size() > ScheduleFileLimits::kMaxHolidays)
        __builtin_trap();  // the limits hold for whatever loads
    for (const HolidayEntry& h : content->holidays)
        if (h.numbTR < 0 || h.numbTR > kMaxScheduleNumber || (!h.month.isEmpty() && monthFromName(h.month) != h.monthInt))
            __builtin_trap();
    TariffModel model;
    applyScheduleFile(model, *content);
    if (!parseScheduleFile(scheduleFileBytes(model)))
        __builtin_trap();  // what the tool saves, it loads
    return 0;
}
