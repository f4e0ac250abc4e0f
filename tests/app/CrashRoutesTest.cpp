// The three routes of the guarded run in the app's own QApplication: an exception out of an event
// handler, out of the native message dispatcher and out of a task each end as a crash record and a
// "Crash (" log entry, and the app keeps running.
#include <stdexcept>

#include <gtest/gtest.h>

#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <qcorotimer.h>

#include "TestHome.h"
#include "app/VelkorApplication.h"
#include "support/TestSupport.h"

namespace velkor {
namespace {

using test::waitUntil;

class PaintsBadly final : public QWidget
{
protected:
    void paintEvent(QPaintEvent*) override { throw std::runtime_error("paint failed"); }
};

class CrashRoutesTest : public testing::Test
{
protected:
    QList<CrashRecord> crashes()
    {
        return test::await(CrashStore(home.preferences).loadCrashes()).valueOr({});
    }
    QStringList crashEntries()
    {
        QStringList messages;
        for (const LogEntry& e : test::await(LogStore(home.preferences).loadLogs()).valueOr({})) {
            if (e.message().startsWith(QStringLiteral("Crash (")))
                messages.append(e.message());
        }
        return messages;
    }
    bool settled() { return home.reporter.pendingRecords() == 0; }

    test::TestHome home;
};

TEST_F(CrashRoutesTest, EventHandlerErrorIsRecordedAsUiAndTheAppGoesOn)
{
    QPushButton button(QStringLiteral("Go"));
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        if (++clicks == 1)
            throw std::logic_error("click handler broke");
    });
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return crashes().size() == 1 && settled(); }));
    EXPECT_EQ(crashes()[0].kind(), QStringLiteral("ui"));
    EXPECT_EQ(crashes()[0].message(), QStringLiteral("click handler broke"));
    EXPECT_FALSE(crashes()[0].stack().isEmpty());
    ASSERT_EQ(crashEntries().size(), 1);
    EXPECT_TRUE(crashEntries()[0].startsWith(QStringLiteral("Crash (ui): click handler broke\n")));

    // Still running: the next click is handled.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(crashes().size(), 1);
}

TEST_F(CrashRoutesTest, PaintErrorIsRecordedAsUi)
{
    PaintsBadly widget;
    widget.resize(50, 50);
    widget.show();
    ASSERT_TRUE(waitUntil([&] { return !crashes().isEmpty() && settled(); }));
    EXPECT_EQ(crashes()[0].kind(), QStringLiteral("ui"));
    EXPECT_EQ(crashes()[0].message(), QStringLiteral("paint failed"));
    widget.hide();
}

TEST_F(CrashRoutesTest, EachRouteLeavesItsKind)
{
    // The native message dispatcher hands what escapes a delivery to the platform route.
    runGuarded(kCrashKindPlatform, [] { throw std::runtime_error("bad reply"); });
    // A task nobody awaits.
    spawn([]() -> QCoro::Task<void> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw std::runtime_error("task failed");
    }());
    // A timer of the clock.
    SystemClock clock;
    auto timer = clock.startTimer(1, [] { throw std::runtime_error("timer failed"); });
    ASSERT_TRUE(waitUntil([&] { return crashes().size() == 3 && settled(); }));
    QStringList kinds;
    for (const CrashRecord& r : crashes())
        kinds.append(r.kind() + QLatin1Char(':') + r.message());
    // Newest first.
    EXPECT_EQ(kinds.last(), QStringLiteral("platform:bad reply"));
    EXPECT_TRUE(kinds.contains(QStringLiteral("zone:task failed")));
    EXPECT_TRUE(kinds.contains(QStringLiteral("zone:timer failed")));
    EXPECT_EQ(crashEntries().size(), 3);
}

} // namespace
} // namespace velkor

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QStandardPaths::setTestModeEnabled(true);
    velkor::VelkorApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
