/*
 * Compares a running count of crash records before and after each test, and fails a test that made
 * more than it declared; making fewer passes.
 */
#include "support/CrashRecordCheck.h"

#include <gtest/gtest.h>

#include "core/GuardedRun.h"

namespace velkor::test {

namespace {

int expected = 0;

class CrashRecordListener final : public testing::EmptyTestEventListener
{
public:
    void OnTestStart(const testing::TestInfo&) override
    {
        // An expectation lasts for one test and must not carry over to the next.
        expected = 0;
        m_atStart = unhandledReportCount();
    }
    void OnTestEnd(const testing::TestInfo&) override
    {
        const quint64 made = unhandledReportCount() - m_atStart;
        // Failing here fails the test that just ended (its result is not yet final).
        EXPECT_LE(made, quint64(expected))
            << "the test ended with " << made << " crash record(s) and expected " << expected
            << "; each is printed above as \"Unhandled error (kind): ...\"";
    }

private:
    quint64 m_atStart = 0;
};

} // namespace

void expectCrashRecords(int count)
{
    expected = count;
}

void installCrashRecordCheck()
{
    // Google Test takes ownership of the listener and deletes it.
    testing::UnitTest::GetInstance()->listeners().Append(new CrashRecordListener);
}

} // namespace velkor::test
