// The Windows-1251 converter: every byte string decodes and encodes back to
// itself; any text encodes, losslessly exactly when it decodes back the same.
#include "platform/cp1251.h"

#include <cstddef>
#include <cstdint>

using namespace solvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = cp1251::decode(bytes);
    bool lossless = true;
    if (cp1251::encode(text, &lossless) != bytes || !lossless)
        __builtin_trap();

    // The same bytes read as UTF-16 text (unpaired surrogates included).
    const QString wide(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    lossless = true;
    const QByteArray encoded = cp1251::encode(wide, &lossless);
    if (lossless && cp1251::decode(encoded) != wide)
        __builtin_trap();
    return 0;
}
