#include "core/PanicLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#if defined(_WIN32)
#include <fstream>
#else
#include <sys/stat.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace velkor::native {
namespace {

#if !defined(_WIN32)
// The file sits in the shared temporary folder under a fixed name, so anyone could have put
// something there first: a link is never followed, a FIFO never waited on, and only a regular file
// of our own with no other name is written, owner-only. A hard link to a file of ours elsewhere is
// as much ours as the file, so only its count of names tells it from our log.
int openOwnLog(const std::filesystem::path& file)
{
    const int fd =
        ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return -1;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid() ||
        ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}
#endif

} // namespace

bool appendToPrivateLog(const std::filesystem::path& file, std::string_view text) noexcept
{
#if defined(_WIN32)
    try {
        std::ofstream out(file, std::ios::app | std::ios::binary);
        out << text;
        return bool(out);
    } catch (...) {
        return false;
    }
#else
    const int fd = openOwnLog(file);
    const bool written = fd >= 0 && writeAll(fd, text);
    if (fd >= 0)
        ::close(fd);
    return written;
#endif
}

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
        // A file we must not write loses no entry: stderr still has it.
        if (!appendToPrivateLog(m_file, line))
            std::fwrite(line.data(), 1, line.size(), stderr);
    } catch (...) {
    }
}

} // namespace velkor::native
