/*
 * Checks how PanicLog treats the file it appends to: the permissions it leaves, and what it does
 * when the path already holds a link, a FIFO, a folder or another user's file. The fixture gives
 * each test a fresh folder; a test prepares the path, writes through a PanicLog and then inspects
 * content, mode and file kind.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/PanicLog.h"

namespace velkor::native::test {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// lstat looks at a link itself and not at its target. The mask drops the file type bits, and a
// failure gives 0, a mode that no expectation here accepts.
mode_t modeOf(const fs::path& p)
{
    struct stat st = {};
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The log's folder is shared with every user of the machine in real use; here a folder of the
// test's own stands for it.
class PanicLogFile : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so it needs a writable string.
        std::string templ = (fs::temp_directory_path() / "velkor-panic-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        m_dir = templ;
    }
    void TearDown() override
    {
        // With an error code, a failed cleanup does not throw out of TearDown.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    fs::path logPath() const { return m_dir / "velkor_native_panic.log"; }

    fs::path m_dir;
};

TEST_F(PanicLogFile, ANewFileIsOwnerOnlyAndAWiderOneOfOursIsNarrowed)
{
    PanicLog log(logPath());
    // With the umask cleared, 0600 has to come from the log itself and not from the process's
    // mask.
    const mode_t old = ::umask(0);
    // The line break must come out as a space, which keeps one panic on one line.
    log.write("op", "first\nline");
    ::umask(old);
    EXPECT_EQ(modeOf(logPath()), 0600u);
    EXPECT_NE(contents(logPath()).find("panic in op: first line\n"), std::string::npos)
        << contents(logPath());

    ASSERT_EQ(::chmod(logPath().c_str(), 0644), 0);
    log.write("op", "second");
    EXPECT_EQ(modeOf(logPath()), 0600u);
    const std::string text = contents(logPath());
    EXPECT_NE(text.find("first line"), std::string::npos) << "appended, not replaced";
    EXPECT_NE(text.find("second"), std::string::npos);
}

TEST_F(PanicLogFile, WhatSomeoneElsePutAtThePathIsNeitherFollowedNorWritten)
{
    const fs::path target = m_dir / "target";
    put(target, "keep");
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    fs::create_symlink(target, logPath());
    // Both the text and the mode of the target are checked, as following the link could change
    // either.
    PanicLog(logPath()).write("op", "through the link");
    EXPECT_EQ(contents(target), "keep");
    EXPECT_EQ(modeOf(target), 0644u);
    EXPECT_TRUE(fs::is_symlink(logPath()));

    // A link to a file that is not there yet must not create it either.
    fs::remove(logPath());
    fs::create_symlink(m_dir / "made", logPath());
    PanicLog(logPath()).write("op", "x");
    EXPECT_FALSE(fs::exists(m_dir / "made"));

    // A FIFO nobody reads and a folder: the write returns and leaves them as they are.
    fs::remove(logPath());
    // A plain blocking open for writing would wait here for a reader and hang the test.
    ASSERT_EQ(::mkfifo(logPath().c_str(), 0666), 0);
    PanicLog(logPath()).write("op", "x");
    EXPECT_TRUE(fs::is_fifo(logPath()));
    fs::remove(logPath());
    fs::create_directory(logPath());
    PanicLog(logPath()).write("op", "x");
    EXPECT_TRUE(fs::is_empty(logPath()));
}

TEST_F(PanicLogFile, AFileOwnedByAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file to another user";
    put(logPath(), "theirs\n");
    ASSERT_EQ(::chown(logPath().c_str(), 65534, 65534), 0);
    // Mode 0666 lets anyone write, so the permissions give no reason to refuse; the owner does.
    ASSERT_EQ(::chmod(logPath().c_str(), 0666), 0);
    PanicLog(logPath()).write("op", "ours");
    EXPECT_EQ(contents(logPath()), "theirs\n");
    EXPECT_EQ(modeOf(logPath()), 0666u) << "another user's file is not ours to change";
}

} // namespace
} // namespace velkor::native::test
