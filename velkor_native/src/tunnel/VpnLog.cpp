#include "tunnel/VpnLog.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <mutex>

namespace velkor::native::wg {

std::filesystem::path VpnLog::path()
{
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec)
        dir = ".";
    return dir / "velkor_native_vpn.log";
}

void VpnLog::write(std::string_view tunnelId, std::string_view line) noexcept
{
    static std::mutex mutex;
    try {
        const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        std::tm tm{};
        ::gmtime_r(&now, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
        std::lock_guard lock(mutex);
        std::ofstream out(path(), std::ios::app);
        out << stamp << " [" << tunnelId.substr(0, 80) << "] " << line.substr(0, 500) << '\n';
    } catch (...) {
        // The log is a diagnostic aid; failing to write it must not take the tunnel down.
    }
}

} // namespace velkor::native::wg
