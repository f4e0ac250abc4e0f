/*
 * Turns FTP folder listings into RemoteEntry values, one line at a time. parse() cuts the reply
 * into lines and sends each to the MLSD reader or the LIST reader; the latter picks the DOS or
 * Unix form by the line's first character. A reader returns nothing for a line it cannot make
 * sense of, and parse() skips it, so one odd line does not fail a listing. Dates are turned into
 * epoch milliseconds by arithmetic of their own, without a time zone: a listed time is taken as
 * UTC. The helpers pass string_views into the caller's text, which must outlive them; names are
 * copied into the entry.
 */
#include "ftp/FtpListParser.h"

#include <array>
#include <cctype>
#include <charconv>

#include "fileops/RemotePaths.h"

namespace velkor::native {
namespace {

constexpr int64_t kDayMs = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day at the end of the year: January and
    // February belong to the year before. For 1970-01-01 this gives y = 1969, era 4, yoe 369, doy
    // 306 and doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Month and day must be range-checked by the caller: the casts to unsigned would turn a negative
// one into a huge number. 1970-01-02 00:00:01 gives 86401000.
int64_t epochMs(int64_t y, int mo, int d, int h, int mi, int s)
{
    return (daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 +
            mi * 60 + s) *
           1000;
}

int yearOf(int64_t epochMsValue)
{
    // Inverse of daysFromCivil, enough for the year.
    int64_t z = epochMsValue / kDayMs + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Taking out the leap days counted so far keeps the division by 365 from running ahead: the
    // last day of an era, 146096, gives 145999 / 365 = 399 and not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // The March-based year is one behind for January and February, so it gets the 1 back that
    // daysFromCivil took off.
    return static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// Stricter than toNumber, which takes a leading minus for signed types; an empty text is no number
// either.
bool allDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// The whole text must be the number. With "12x" the result is false although `out` already holds
// 12, so callers must not use `out` after a failure; a value too large for T leaves it unchanged.
template<typename T> bool toNumber(std::string_view s, T& out)
{
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

int monthIndex(std::string_view s)
{
    static constexpr std::array<std::string_view, 12> kMonths{"jan", "feb", "mar", "apr", "may", "jun",
                                                              "jul", "aug", "sep", "oct", "nov", "dec"};
    for (size_t i = 0; i < kMonths.size(); ++i)
        if (equalsNoCase(s, kMonths[i]))
            return static_cast<int>(i) + 1;
    return 0;
}

// "HH:MM" into hours and minutes.
bool parseClock(std::string_view s, int& h, int& m)
{
    const size_t colon = s.find(':');
    if (colon == std::string_view::npos || !toNumber(s.substr(0, colon), h) ||
        !toNumber(s.substr(colon + 1, 2), m))
        return false;
    // The minutes must be exactly two characters: "9:05" passes, while "14:5" and "14:30:05" do
    // not.
    return h >= 0 && h < 24 && m >= 0 && m < 60 && s.size() - colon - 1 == 2;
}

struct Token
{
    std::string_view text;
    size_t end; // offset just past the token in the line
};

// Stops after maxTokens, so a long name is not split to its end. Each `end` counts from the start
// of the text passed in, which matters when that is a part of a line.
std::vector<Token> tokens(std::string_view line, size_t maxTokens)
{
    std::vector<Token> out;
    size_t i = 0;
    while (i < line.size() && out.size() < maxTokens) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            out.push_back({line.substr(start, i - start), i});
    }
    return out;
}

// The name after a date: one separating blank, the rest of the line as it stands.
std::string_view nameAfter(std::string_view line, size_t end)
{
    // Further blanks belong to the name, so a file whose name starts with a blank keeps it.
    if (end < line.size() && (line[end] == ' ' || line[end] == '\t'))
        ++end;
    return end < line.size() ? line.substr(end) : std::string_view();
}

// Tries each position as the start of the date, from the left, and takes the first that fits, so a
// date inside the file name is not mistaken for it. In "-rw-r--r-- 1 u g 12 Jan  5 14:30 name" the
// link count 1 is a number too, but "u" after it is no month; the match comes at "Jan", with 12
// before it. The line must not be empty.
std::optional<RemoteEntry> parseUnix(std::string_view line, int64_t nowEpochMs)
{
    const char kind = line.front();
    if (std::string_view("-dlcbps").find(kind) == std::string_view::npos)
        return std::nullopt;
    const std::vector<Token> t = tokens(line, 12);
    // The size is the number right before the date; owner and group may be missing.
    for (size_t i = 2; i + 2 < t.size(); ++i) {
        if (!allDigits(t[i - 1].text))
            continue;
        int year = 0, month = 0, day = 0, hour = 0, minute = 0;
        size_t dateEnd = 0;
        if (const int mo = monthIndex(t[i].text);
            mo > 0 && toNumber(t[i + 1].text, day) && day >= 1 && day <= 31) {
            month = mo;
            const std::string_view third = t[i + 2].text;
            // The condition has already stored the year, and the time stays at midnight. A clock
            // such as "9:05" also has four characters; it fails as a number and goes on to
            // parseClock.
            if (third.size() == 4 && toNumber(third, year)) {
            } else if (parseClock(third, hour, minute)) {
                // Within the last half year the year is left out: the latest such date not far ahead of now.
                year = yearOf(nowEpochMs);
                // Seen on 10 January 2024, "Dec 20 14:30" would lie months ahead and becomes 2023.
                // The two days leave room for servers that list local time or whose clock runs
                // fast; without them a file just written could land a year back.
                if (epochMs(year, month, day, hour, minute, 0) > nowEpochMs + 2 * kDayMs)
                    --year;
            } else
                continue;
            dateEnd = t[i + 2].end;
        } else if (t[i].text.size() == 10 && t[i].text[4] == '-' && t[i].text[7] == '-' &&
                   toNumber(t[i].text.substr(0, 4), year) && toNumber(t[i].text.substr(5, 2), month) &&
                   toNumber(t[i].text.substr(8, 2), day) && parseClock(t[i + 1].text, hour, minute)) {
            dateEnd = t[i + 1].end; // ls --time-style=long-iso
        } else
            continue;
        // The numeric date form gets its range check here, before epochMs relies on it.
        if (month < 1 || month > 12 || day < 1 || day > 31)
            continue;
        std::string_view name = nameAfter(line, dateEnd);
        if (kind == 'l') {
            // ls prints a link as "name -> target"; the target is no part of the name. A link
            // counts as a file, whatever it points to.
            if (const size_t arrow = name.find(" -> "); arrow != std::string_view::npos)
                name = name.substr(0, arrow);
        }
        if (name.empty())
            return std::nullopt;
        RemoteEntry e;
        e.name = std::string(name);
        e.isDir = kind == 'd';
        toNumber(t[i - 1].text, e.sizeBytes);
        e.modifiedEpochMs = epochMs(year, month, day, hour, minute, 0);
        return e;
    }
    return std::nullopt;
}

std::optional<RemoteEntry> parseDos(std::string_view line)
{
    const std::vector<Token> t = tokens(line, 3);
    if (t.size() < 3)
        return std::nullopt;
    const std::string_view date = t[0].text;
    int month = 0, day = 0, year = 0, hour = 0, minute = 0;
    // The length is tested first because the fixed positions after it would otherwise read past a
    // short token.
    if (!(date.size() == 8 || date.size() == 10) || date[2] != '-' || date[5] != '-' ||
        !toNumber(date.substr(0, 2), month) || !toNumber(date.substr(3, 2), day) ||
        !toNumber(date.substr(6), year))
        return std::nullopt;
    // Two-digit years turn at 70: 24 is 2024, 99 is 1999.
    if (date.size() == 8)
        year += year < 70 ? 2000 : 1900;
    std::string_view clock = t[1].text;
    bool pm = false, am = false;
    // Without a suffix the clock is read as 24-hour time.
    if (clock.size() > 2) {
        const std::string_view suffix = clock.substr(clock.size() - 2);
        pm = equalsNoCase(suffix, "PM");
        am = equalsNoCase(suffix, "AM");
        if (pm || am)
            clock.remove_suffix(2);
    }
    if (!parseClock(clock, hour, minute) || month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    // "02:30PM" becomes 14:30, 12 PM stays 12 and 12 AM becomes 0.
    if (pm && hour < 12)
        hour += 12;
    if (am && hour == 12)
        hour = 0;
    const std::vector<Token> rest = tokens(line.substr(t[1].end), 1);
    if (rest.empty())
        return std::nullopt;
    RemoteEntry e;
    const std::string_view sizeOrDir = rest[0].text;
    if (equalsNoCase(sizeOrDir, "<DIR>"))
        e.isDir = true;
    else {
        // Thousands separators are dropped: "1,234,567" and "1.234.567" both give 1234567.
        // Anything else that is not a digit, such as "<JUNCTION>", rejects the line.
        std::string digits;
        for (char c : sizeOrDir)
            if (c != ',' && c != '.')
                digits += c;
        if (!allDigits(digits) || !toNumber(std::string_view(digits), e.sizeBytes))
            return std::nullopt;
    }
    // DOS listings pad between the size column and the name; the name is what follows.
    std::string_view name = line.substr(t[1].end + rest[0].end);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
        name.remove_prefix(1);
    if (name.empty())
        return std::nullopt;
    e.name = std::string(name);
    e.modifiedEpochMs = epochMs(year, month, day, hour, minute, 0);
    return e;
}

} // namespace

// FtpSession::stat() also reads MLST replies with this, after taking off their leading blank, and
// uses the facts but not the name.
std::optional<RemoteEntry> FtpListParser::parseMlsdLine(std::string_view line)
{
    // Facts end at the first blank; the name is everything after it, blanks included.
    const size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    std::string_view facts = line.substr(0, space);
    const std::string_view name = line.substr(space + 1);
    if (name.empty())
        return std::nullopt;
    RemoteEntry e;
    e.name = std::string(name);
    bool haveType = false;
    while (!facts.empty()) {
        const size_t semi = facts.find(';');
        const std::string_view fact = facts.substr(0, semi);
        // Facts end with a semicolon, so the last cut leaves an empty rest and the loop ends; a
        // missing final semicolon works as well.
        facts = semi == std::string_view::npos ? std::string_view() : facts.substr(semi + 1);
        const size_t eq = fact.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view key = fact.substr(0, eq);
        const std::string_view value = fact.substr(eq + 1);
        if (equalsNoCase(key, "type")) {
            haveType = true;
            // These stand for the listed folder itself and its parent, not for something inside
            // it.
            if (equalsNoCase(value, "cdir") || equalsNoCase(value, "pdir"))
                return std::nullopt;
            e.isDir = equalsNoCase(value, "dir");
        } else if (equalsNoCase(key, "size") || equalsNoCase(key, "sizd")) {
            int64_t size = 0;
            // A size or date that cannot be read leaves its field as it was; the entry is still
            // returned.
            if (toNumber(value, size))
                e.sizeBytes = size;
        } else if (equalsNoCase(key, "modify") && value.size() >= 14) {
            int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
            if (toNumber(value.substr(0, 4), y) && toNumber(value.substr(4, 2), mo) &&
                toNumber(value.substr(6, 2), d) && toNumber(value.substr(8, 2), h) &&
                toNumber(value.substr(10, 2), mi) && toNumber(value.substr(12, 2), s) && mo >= 1 &&
                mo <= 12 && d >= 1 && d <= 31) {
                e.modifiedEpochMs = epochMs(y, mo, d, h, mi, s);
                int ms = 0;
                if (value.size() >= 16 && value[14] == '.' && toNumber(value.substr(15, 3), ms))
                    e.modifiedEpochMs += value.size() == 16 ? ms * 100 : value.size() == 17 ? ms * 10 : ms;
            }
        }
    }
    if (!haveType)
        return std::nullopt;
    // Done after the loop because the facts may come in any order, with the size before the type.
    if (e.isDir)
        e.sizeBytes = 0;
    return e;
}

std::optional<RemoteEntry> FtpListParser::parseListLine(std::string_view line, int64_t nowEpochMs)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    if (line.empty())
        return std::nullopt;
    // A DOS line starts with its date, a Unix line with a letter or dash for the file type.
    if (std::isdigit(static_cast<unsigned char>(line.front())))
        return parseDos(line);
    return parseUnix(line, nowEpochMs);
}

// `mlsd` must match the command that produced the text; FtpSession::list() passes the flag
// listText() chose the command by. nowEpochMs has no effect on MLSD replies, whose dates carry
// their year.
std::vector<RemoteEntry> FtpListParser::parse(std::string_view text, bool mlsd, std::string_view folder,
                                              int64_t nowEpochMs)
{
    std::vector<RemoteEntry> out;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::optional<RemoteEntry> e = mlsd ? parseMlsdLine(line) : parseListLine(line, nowEpochMs);
        // The LIST readers do not judge names themselves; this check stands before the name
        // becomes part of a path.
        if (!e || !isSafeRemoteName(e->name))
            continue;
        e->path = joinRemoteChild(folder, e->name);
        out.push_back(std::move(*e));
    }
    return out;
}

} // namespace velkor::native
