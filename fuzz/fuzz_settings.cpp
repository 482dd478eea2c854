// The settings reader on any MyIni.ini bytes, read as the tool reads them
// (UTF-8, the 64 KB limit, UTF-16 and other text with zero bytes refused):
// unusable keys become unset, and what it keeps is written back and read
// again the same.
#include "shell/app_settings.h"

#include <cstddef>
#include <cstdint>

using namespace solvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    AppSettings settings;
    QString why;
    const bool read = settings.parseBytes(bytes, &why);
    if (read != why.isEmpty())
        __builtin_trap();  // a refusal says why, a read says nothing
    if (!read && (settings.numbPort() || settings.speedPort() || settings.storedBase()))
        __builtin_trap();  // a file not read leaves every key unset
    if (bytes.size() > AppSettings::kMaxFileSize && read)
        __builtin_trap();
    if (const auto port = settings.numbPort(); port && *port < 1)
        __builtin_trap();
    if (const auto speed = settings.speedPort(); speed && (*speed < -1 || *speed > 2))
        __builtin_trap();

    AppSettings again;
    if (!again.parseBytes(settings.text().toUtf8()))
        __builtin_trap();
    if (again.numbPort() != settings.numbPort() || again.speedPort() != settings.speedPort() ||
        again.storedBase() != settings.storedBase())
        __builtin_trap();
    return 0;
}
