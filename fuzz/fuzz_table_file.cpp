// The table-file loader on any file content: a file either loads or is
// refused with a message; a refused file leaves the table as it was.
#include "platform/table_file.h"

#include <cstddef>
#include <cstdint>

using namespace solvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // A table of any fields the file brings.
    TableFile open;
    QString error;
    if (open.fromBytes(bytes, &error)) {
        // What loaded is written back and loads again the same.
        const QByteArray again = open.toBytes();
        TableFile copy;
        if (!copy.fromBytes(again, &error) || copy.toBytes() != again)
            __builtin_trap();
    } else if (error.isEmpty()) {
        __builtin_trap();
    }

    // A table with fields of its own: the file must match them.
    TableFile typed({{QStringLiteral("0"), FieldType::String, 8},
                     {QStringLiteral("1"), FieldType::Boolean, 0},
                     {QStringLiteral("2"), FieldType::Integer, 0},
                     {QStringLiteral("3"), FieldType::DateTime, 0}});
    const QByteArray before = typed.toBytes();
    if (!typed.fromBytes(bytes, &error) && typed.toBytes() != before)
        __builtin_trap();

    // The size limit is the loader's own: a table with a small one refuses
    // anything larger before parsing it.
    TableFile small;
    small.setMaxFileSize(256);
    if (bytes.size() > 256 && small.fromBytes(bytes))
        __builtin_trap();
    return 0;
}
