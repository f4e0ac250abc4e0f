/*
 * Builds the shell command that prints a host's figures as key-prefixed lines, and turns its
 * output back into numbers. The keys printed by hostStatsCommand are the ones parseHostStats looks
 * for, so both have to change together. Processor counters are running totals, so a load figure
 * needs two readings, which cpuPercentBetween compares. A line that is absent leaves its field at
 * zero or empty; nothing here reports an error.
 */
#include "ssh/HostStats.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "common/Utf8.h"
#include "ssh/ShellQuote.h"

namespace velkor::native {
namespace {

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The words are views into s, so the text behind it must outlive them. Runs of blanks give no
// empty words.
std::vector<std::string_view> words(std::string_view s)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t')
            ++i;
        if (i > start)
            out.push_back(s.substr(start, i - start));
    }
    return out;
}

constexpr uint64_t maxCount = std::numeric_limits<uint64_t>::max();

// The leading digits; a number too large for 64 bits reads as the largest one.
uint64_t number(std::string_view s)
{
    // from_chars leaves v alone when there is no digit, so such text reads as 0. It stops at the
    // first other character: "16384 kB" gives 16384.
    uint64_t v = 0;
    if (std::from_chars(s.data(), s.data() + s.size(), v).ec == std::errc::result_out_of_range)
        return maxCount;
    return v;
}

// Figures from the server are summed and scaled without wrapping: past the top they stay there.
uint64_t plus(uint64_t a, uint64_t b)
{
    // Compared before adding, as the sum itself could already have wrapped.
    return b > maxCount - a ? maxCount : a + b;
}

uint64_t kibToBytes(uint64_t kib)
{
    return kib > maxCount / 1024 ? maxCount : kib * 1024;
}

// "cpu  user nice system idle iowait irq softirq steal guest guest_nice"
CpuTimes cpuTimes(std::string_view line)
{
    const auto w = words(line);
    // The label and the counters up to idle have to be there; a shorter line stays invalid.
    if (w.size() < 5 || w[0] != "cpu")
        return {};
    CpuTimes t;
    uint64_t idle = 0;
    // Stops after steal: Linux already counts guest time within user and nice, so adding it would
    // count it twice. "cpu 100 0 50 800 50 0 0 0" gives total 1000, idle 850 and busy 150.
    for (std::size_t i = 1; i < w.size() && i <= 8; ++i) {
        const uint64_t v = number(w[i]);
        t.total = plus(t.total, v);
        if (i == 4 || i == 5) // idle and iowait
            idle = plus(idle, v);
    }
    t.busy = t.total > idle ? t.total - idle : 0;
    t.valid = t.total > 0;
    return t;
}

} // namespace

float cpuPercentBetween(const CpuTimes& earlier, const CpuTimes& later)
{
    // Equal totals would divide by zero, and counters that went back, as after a reboot, would
    // wrap in the unsigned subtraction. Busy 150 to 180 over total 1000 to 1100 gives 30 per cent.
    if (!earlier.valid || !later.valid || later.total <= earlier.total || later.busy < earlier.busy)
        return 0;
    const double busy = static_cast<double>(later.busy - earlier.busy);
    const double total = static_cast<double>(later.total - earlier.total);
    return static_cast<float>(std::min(100.0, 100.0 * busy / total));
}

std::string hostStatsCommand(bool withGap)
{
    // One line with ';' only: it also has to pass through csh-like login shells unchanged.
    std::string script =
        "h=$(hostname 2>/dev/null || uname -n 2>/dev/null); echo \"host=$h\"; "
        "o=; if [ -r /etc/os-release ]; then o=$(. /etc/os-release; echo \"$PRETTY_NAME\"); fi; "
        "[ -n \"$o\" ] || o=$(uname -sr 2>/dev/null); echo \"os=$o\"; ";
    // The earlier reading gets a key of its own. A sleep that refuses fractions falls back to a
    // whole second.
    if (withGap)
        script += "echo \"cpu0=$(head -n 1 /proc/stat 2>/dev/null)\"; sleep 0.1 2>/dev/null || sleep 1; ";
    // -P keeps each file system on one line and -k fixes the unit at 1024 bytes, so the last line
    // can be split by position once sed has put the key in front.
    script += "echo \"cpu=$(head -n 1 /proc/stat 2>/dev/null)\"; "
              "grep -E '^(MemTotal|MemAvailable|MemFree):' /proc/meminfo 2>/dev/null; "
              "echo \"up=$(cat /proc/uptime 2>/dev/null)\"; "
              "df -Pk / 2>/dev/null | tail -n 1 | sed 's/^/disk=/'";
    return "sh -c " + shellQuote(script);
}

ParsedHostStats parseHostStats(std::string_view output)
{
    ParsedHostStats p;
    uint64_t memTotalKb = 0, memAvailableKb = 0, memFreeKb = 0;
    bool haveAvailable = false;
    while (!output.empty()) {
        const std::size_t nl = output.find('\n');
        const std::string_view line = trimmed(output.substr(0, nl));
        // Without a final newline the rest of the output is the last line, and removing all of it
        // ends the loop.
        output.remove_prefix(nl == std::string_view::npos ? output.size() : nl + 1);
        // Matches only at the start of the line. The "=" belongs to the key, so "cpu=" does not
        // take a "cpu0=" line.
        auto value = [&](std::string_view key) -> std::optional<std::string_view> {
            if (line.starts_with(key))
                return trimmed(line.substr(key.size()));
            return std::nullopt;
        };
        if (auto v = value("host="))
            p.sample.hostname = toValidUtf8(*v);
        else if (auto v = value("os="))
            p.sample.os = toValidUtf8(*v);
        else if (auto v = value("cpu0="))
            p.cpuBefore = cpuTimes(*v);
        else if (auto v = value("cpu="))
            p.cpu = cpuTimes(*v);
        else if (auto v = value("MemTotal:"))
            memTotalKb = number(*v);
        else if (auto v = value("MemAvailable:")) {
            memAvailableKb = number(*v);
            haveAvailable = true;
        } else if (auto v = value("MemFree:"))
            memFreeKb = number(*v);
        else if (auto v = value("up=")) {
            const auto w = words(*v);
            if (!w.empty())
                p.sample.uptimeSeconds = number(w[0].substr(0, w[0].find('.')));
        } else if (auto v = value("disk=")) {
            // "filesystem 1024-blocks used available capacity mountpoint"
            const auto w = words(*v);
            // Total and used are the second and third words: 1000 and 400 blocks become 1024000
            // and 409600 bytes.
            if (w.size() >= 3) {
                p.sample.diskTotalBytes = kibToBytes(number(w[1]));
                p.sample.diskUsedBytes = kibToBytes(number(w[2]));
            }
        }
    }
    // Chosen after the loop, so the order of the lines does not matter. Older kernels have no
    // MemAvailable; the flag tells that apart from a reported 0.
    const uint64_t availableKb = haveAvailable ? memAvailableKb : memFreeKb;
    p.sample.memTotalBytes = kibToBytes(memTotalKb);
    // More available than total gives 0 instead of wrapping. 8000 KiB total with 6000 available
    // gives 2048000 bytes used.
    p.sample.memUsedBytes = memTotalKb > availableKb ? kibToBytes(memTotalKb - availableKb) : 0;
    return p;
}

} // namespace velkor::native
