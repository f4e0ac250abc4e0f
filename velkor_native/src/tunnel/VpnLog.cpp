#include "tunnel/VpnLog.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <string>

#include "core/PanicLog.h"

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
        std::string entry = std::string(stamp) + " [" + std::string(tunnelId.substr(0, 80)) + "] " +
                            std::string(line.substr(0, 500));
        // One entry per line, whatever a tunnel's id or name holds.
        for (char& c : entry) {
            if (c == '\n' || c == '\r')
                c = ' ';
        }
        entry += '\n';
        std::lock_guard lock(mutex);
        // The file sits in the shared temporary folder: a link or another user's file planted
        // under its name gets nothing (the log is a diagnostic aid; the tunnel goes on).
        appendToPrivateLog(path(), entry);
    } catch (...) {
    }
}

} // namespace velkor::native::wg
