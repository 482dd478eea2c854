// The settings reader on any MyIni.ini text: unusable keys become unset, and
// what it keeps is written back and read again the same.
#include "platform/cp1251.h"
#include "shell/app_settings.h"

#include <cstddef>
#include <cstdint>

using namespace solvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    AppSettings settings;
    settings.parse(cp1251::decode(bytes));
    if (const auto port = settings.numbPort(); port && *port < 1)
        __builtin_trap();
    if (const auto speed = settings.speedPort(); speed && (*speed < -1 || *speed > 2))
        __builtin_trap();

    AppSettings again;
    again.parse(settings.text());
    if (again.numbPort() != settings.numbPort() || again.speedPort() != settings.speedPort() ||
        again.storedBase() != settings.storedBase())
        __builtin_trap();
    return 0;
}
