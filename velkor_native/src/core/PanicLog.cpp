#include "core/PanicLog.h"

#include <chrono>
#include <ctime>
#include <fstream>

namespace velkor::native {

PanicLog::PanicLog(std::filesystem::path file) : m_file(std::move(file)) {}

std::filesystem::path PanicLog::defaultPath()
{
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec)
        dir = ".";
    return dir / "velkor_native_panic.log";
}

void PanicLog::write(std::string_view where, std::string_view message) noexcept
{
    try {
        const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        std::tm utc{};
#if defined(_WIN32)
        gmtime_s(&utc, &now);
#else
        gmtime_r(&now, &utc);
#endif
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
        std::string line = std::string(stamp) + " panic in " + std::string(where) + ": ";
        // One entry per line, whatever the message holds.
        for (char c : message)
            line += (c == '\n' || c == '\r') ? ' ' : c;
        line += '\n';
        std::lock_guard lock(m_mutex);
        std::ofstream out(m_file, std::ios::app | std::ios::binary);
        out << line;
    } catch (...) {
    }
}

} // namespace velkor::native
