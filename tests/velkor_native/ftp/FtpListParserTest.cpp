/*
 * Feeds single lines and whole listings to FtpListParser and checks the entries that come out. One
 * group covers the Unix and DOS styles of a plain listing through a table of cases, another the
 * fact-based MLSD lines, and the last the step that turns a whole listing into entries with paths.
 * A fixed current time is passed in wherever a date may lack its year, so the results do not
 * depend on the day the tests run.
 */
#include <gtest/gtest.h>

#include "ftp/FtpListParser.h"

namespace velkor::native {
namespace {

// 2026-06-15 12:00:00 UTC: dates without a year fall into the twelve months before it.
constexpr int64_t kNow = 1781524800000;
// One day in milliseconds, the unit of all times in these tests.
constexpr int64_t kDayMs = 86400000;

// One row of the table. The fields after parses count only when it is true; rows for refused lines
// fill them with neutral values.
struct LineCase
{
    const char* name;
    const char* line;
    bool parses;
    const char* entryName;
    bool isDir;
    int64_t size;
    int64_t modifiedMs;
};

class ListLine : public testing::TestWithParam<LineCase>
{
};

TEST_P(ListLine, ReadsNameKindSizeAndTime)
{
    const LineCase& c = GetParam();
    const std::optional<RemoteEntry> e = FtpListParser::parseListLine(c.line, kNow);
    // Has to stop the test on a mismatch, because the checks below dereference the entry.
    ASSERT_EQ(e.has_value(), c.parses) << c.line;
    if (!c.parses)
        return;
    EXPECT_EQ(e->name, c.entryName);
    EXPECT_EQ(e->isDir, c.isDir);
    EXPECT_EQ(e->sizeBytes, c.size);
    EXPECT_EQ(e->modifiedEpochMs, c.modifiedMs);
}

// 2024-01-05 14:30 UTC and friends.
constexpr int64_t kJan5_2024_1430 = 1704465000000;
// The listing gives this date without a year. March 3 lies before kNow within 2026, so the year
// stays 2026.
constexpr int64_t kMar3_2026_0915 = 1772529300000;
// December 24 of 2026 would lie after kNow, so the parser has to go back to 2025.
constexpr int64_t kDec24_2025_2359 = 1766620740000;
constexpr int64_t kJan5_2024 = 1704412800000;

INSTANTIATE_TEST_SUITE_P(
    Lines, ListLine,
    testing::Values(
        LineCase{"UnixFile", "-rw-r--r--    1 1001     1001         1234 Jan 05  2024 notes.txt", true,
                 "notes.txt", false, 1234, kJan5_2024},
        LineCase{"UnixDirThisYear", "drwxr-xr-x    2 ftp      ftp          4096 Mar  3 09:15 docs", true,
                 "docs", true, 4096, kMar3_2026_0915},
        LineCase{"UnixTimeLastYear", "-rw-r--r--  1 u g 10 Dec 24 23:59 late.log", true, "late.log", false,
                 10, kDec24_2025_2359},
        LineCase{"UnixNameWithBlanks", "-rw-r--r-- 1 u g 7 Jan 05 2024 my  file .txt", true, "my  file .txt",
                 false, 7, kJan5_2024},
        LineCase{"UnixNoGroup", "-rw-r--r-- 1 owner 99 Jan 05 2024 nogroup", true, "nogroup", false, 99,
                 kJan5_2024},
        LineCase{"UnixOwnerLooksLikeNumber", "-rw-r--r-- 1 1000 1000 5 Jan 05 2024 5", true, "5", false, 5,
                 kJan5_2024},
        LineCase{"UnixSymlinkKeepsLinkName", "lrwxrwxrwx 1 u g 11 Jan 05 2024 current -> releases/7", true,
                 "current", false, 11, kJan5_2024},
        LineCase{"UnixLongIso", "-rw-r--r-- 1 u g 42 2024-01-05 14:30 iso.bin", true, "iso.bin", false, 42,
                 kJan5_2024_1430},
        LineCase{"UnixCrLf", "-rw-r--r-- 1 u g 3 Jan 05 2024 crlf.txt\r\n", true, "crlf.txt", false, 3,
                 kJan5_2024},
        LineCase{"UnixBigSize", "-rw-r--r-- 1 u g 6442450944 Jan 05 2024 big.iso", true, "big.iso", false,
                 6442450944, kJan5_2024},
        LineCase{"DosDir", "01-05-24  02:30PM       <DIR>          Program Files", true, "Program Files",
                 true, 0, kJan5_2024_1430},
        LineCase{"DosFile", "01-05-2024  14:30            1,234 report.pdf", true, "report.pdf", false, 1234,
                 kJan5_2024_1430},
        LineCase{"DosMidnight", "01-05-24  12:00AM            5 midnight.txt", true, "midnight.txt", false, 5,
                 kJan5_2024},
        LineCase{"Total", "total 24", false, "", false, 0, 0}, LineCase{"Empty", "", false, "", false, 0, 0},
        LineCase{"Garbage", "this is not a listing line", false, "", false, 0, 0},
        LineCase{"NoName", "-rw-r--r-- 1 u g 3 Jan 05 2024", false, "", false, 0, 0},
        LineCase{"BadMonth", "-rw-r--r-- 1 u g 3 Foo 05 2024 x", false, "", false, 0, 0}),
    [](const testing::TestParamInfo<LineCase>& i) { return std::string(i.param.name); });

TEST(MlsdLine, ReadsFactsAndKeepsTheWholeName)
{
    // The name starts after the first semicolon followed by a blank, so later semicolons and
    // blanks belong to it. The fraction .5 in the time adds 500 ms.
    auto e = FtpListParser::parseMlsdLine("type=file;size=1234;modify=20240105143000.5;perm=r; a; b .txt");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, "a; b .txt");
    EXPECT_FALSE(e->isDir);
    EXPECT_EQ(e->sizeBytes, 1234);
    EXPECT_EQ(e->modifiedEpochMs, kJan5_2024_1430 + 500);

    // Fact names match in either case, and a line without a size still gives an entry.
    auto d = FtpListParser::parseMlsdLine("Type=dir;Modify=20240105143000; docs");
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isDir);
    EXPECT_EQ(d->modifiedEpochMs, kJan5_2024_1430);

    auto link = FtpListParser::parseMlsdLine("type=OS.unix=slink:/etc;size=4; etc-link");
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->isDir) << "links are never followed as folders";

    // In MLSD, cdir and pdir stand for the listed folder and its parent. They are no content of
    // the folder, so they give no entry.
    EXPECT_FALSE(FtpListParser::parseMlsdLine("type=cdir; ."));
    EXPECT_FALSE(FtpListParser::parseMlsdLine("type=pdir; .."));
    // Without a type the kind of the entry is unknown, and without a name there is nothing to
    // list; both lines are refused.
    EXPECT_FALSE(FtpListParser::parseMlsdLine("size=3; notype"));
    EXPECT_FALSE(FtpListParser::parseMlsdLine("type=file;size=3;"));
}

// A backslash is a plain character of a POSIX name: the entry is listed as written.
TEST(Listing, DropsUnsafeNamesKeepsBackslashesAndFillsPaths)
{
    // Six lines go in and three come out, in their original order. The dot names and the name
    // containing slashes are dropped, since joined to the folder they would point outside it or
    // back at it.
    const std::string mlsd = "type=file;size=1; ok.txt\r\n"
                             "type=file;size=1; ..\r\n"
                             "type=file;size=1; .\r\n"
                             "type=file;size=1; up/../../etc\r\n"
                             "type=file;size=1; back\\slash\r\n"
                             "type=dir; sub\r\n";
    const auto inRoot = FtpListParser::parse(mlsd, true, ".", kNow);
    ASSERT_EQ(inRoot.size(), 3u);
    EXPECT_EQ(inRoot[0].path, "./ok.txt");
    EXPECT_EQ(inRoot[1].name, "back\\slash");
    EXPECT_EQ(inRoot[1].path, "./back\\slash");
    EXPECT_EQ(inRoot[2].path, "./sub");
    // A folder given with a trailing slash must not produce a double one: /srv/ and /srv both lead
    // to paths that begin with /srv/ once.
    EXPECT_EQ(FtpListParser::parse(mlsd, true, "/srv/", kNow)[0].path, "/srv/ok.txt");
    EXPECT_EQ(FtpListParser::parse(mlsd, true, "/srv", kNow)[2].path, "/srv/sub");

    // The plain format goes through the same filter: the summary line and both dot folders vanish,
    // while .profile, which merely begins with a dot, stays.
    const std::string unixListing = "total 8\n"
                                    "drwxr-xr-x 2 u g 4096 Jan 05 2024 .\n"
                                    "drwxr-xr-x 2 u g 4096 Jan 05 2024 ..\n"
                                    "-rw-r--r-- 1 u g 3 Jan 05 2024 .profile\n";
    const auto entries = FtpListParser::parse(unixListing, false, "", kNow);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, ".profile");
    EXPECT_EQ(entries[0].path, "./.profile");
}

TEST(Listing, YearlessDateNeverLiesInTheFuture)
{
    // Two days after now is still this year (clock skew); a week after is last year's date.
    const auto soon = FtpListParser::parseListLine("-rw-r--r-- 1 u g 1 Jun 16 12:00 soon", kNow);
    // June 22 is seven days past kNow, so it is read as June 22 of 2025, which is 358 days before
    // kNow and passes the 300 day bound below.
    const auto later = FtpListParser::parseListLine("-rw-r--r-- 1 u g 1 Jun 22 12:00 later", kNow);
    ASSERT_TRUE(soon && later);
    // June 16 at noon is exactly one day after kNow, so the year is kept although the date lies
    // ahead.
    EXPECT_EQ(soon->modifiedEpochMs, kNow + kDayMs);
    EXPECT_LT(later->modifiedEpochMs, kNow - 300 * kDayMs);
}

} // namespace
} // namespace velkor::native
