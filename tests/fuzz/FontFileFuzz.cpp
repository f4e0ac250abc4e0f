// A font file the user picks may hold any bytes. The structure check must never read outside
// them, and what it lets through goes on to the toolkit's font engine, which must not crash on it
// either; the registered font is dropped again, so runs do not pile up fonts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QFontDatabase>
#include <QGuiApplication>

#include "core/theme/FontFileCheck.h"

namespace {

QGuiApplication* app = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QString> problem = velkor::fontFileProblem(bytes);
    if (problem) {
        if (problem->isEmpty())
            __builtin_trap();
        return 0;
    }
    // Accepted: at least a signature and one table record.
    if (size < 12 + 16)
        __builtin_trap();
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    if (id >= 0)
        QFontDatabase::removeApplicationFont(id);
    return 0;
}
