#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>

namespace velkor::native {

// One line per unexpected exception, appended to "velkor_native_panic.log" in the temporary folder
// (the diagnostics report collects it). Messages must never carry a secret. The file is owner-only;
// where a link, another user's file or anything but a regular file stands, the line goes to stderr.
class PanicLog;

// Appends text to a log file in a shared folder as the panic log is written: never through a link,
// never into a FIFO or another user's file, and the file is owner-only. False when it was not
// written.
bool appendToPrivateLog(const std::filesystem::path& file, std::string_view text) noexcept;

class PanicLog
{
public:
    explicit PanicLog(std::filesystem::path file);

    static std::filesystem::path defaultPath();

    // Never throws: it runs on the failure path.
    void write(std::string_view where, std::string_view message) noexcept;
    const std::filesystem::path& file() const { return m_file; }

private:
    std::filesystem::path m_file;
    std::mutex m_mutex;
};

} // namespace velkor::native
