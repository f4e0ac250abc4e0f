/*
 * Checks the log page by handing it entries made on the spot and reading back what its widgets and
 * model show, and checks the free functions behind a row (timestamp text, kind icon, message
 * lines) with no page at all. The page tests feed setLogs or setVerbosity and then look at the
 * list, the model or a segment button. The last test goes as far as grabbing the drawn list and
 * searching its pixels.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QListView>
#include <QTest>
#include <QToolButton>

#include "settings/LogEntryDelegate.h"
#include "settings/LogEntryListModel.h"
#include "settings/LogsPage.h"
#include "support/ModelCheck.h"
#include "support/TestSupport.h"
#include "widgets/theme/AppTheme.h"

namespace velkor::test {

namespace {

// The message doubles as the id, so two entries with the same text also share an id. The timestamp
// is 0 unless given, so entries made here are told apart by their place in the list and not by
// time.
LogEntry entry(const QString& message, LogLevel level = LogLevel::Info, LogKind kind = LogKind::VaultMutation,
               qint64 timestampMs = 0)
{
    return LogEntry(
        {.id = message, .timestampMs = timestampMs, .level = level, .kind = kind, .message = message});
}

} // namespace

TEST(LogsPage, ShowsNoLogsYetWhenEmptyAndNewestFirstOtherwise)
{
    QList<LogVerbosity> chosen;
    LogsPage page([&chosen](LogVerbosity v) { chosen.append(v); });
    checkModel(page.model());
    page.resize(800, 600);
    page.show();
    EXPECT_TRUE(page.emptyLabel()->isVisible());
    EXPECT_EQ(page.emptyLabel()->text(), QStringLiteral("No logs yet"));

    // Both entries carry timestamp 0, so "new" can reach row 0 only through its place at the end
    // of the list: callers pass entries oldest first.
    page.setLogs(
        {entry(QStringLiteral("old")), entry(QStringLiteral("new"), LogLevel::Error, LogKind::SshError)});
    EXPECT_FALSE(page.emptyLabel()->isVisible());
    EXPECT_TRUE(page.list()->isVisible());
    EXPECT_EQ(page.model()->rowCount(), 2);
    EXPECT_EQ(page.model()->index(0).data().toString(), QStringLiteral("new"));
    EXPECT_TRUE(page.model()->index(0).data(LogEntryListModel::IsErrorRole).toBool());
    EXPECT_EQ(page.model()->index(1).data().toString(), QStringLiteral("old"));
}

TEST(LogsPage, VerbositySegmentsShowAndChangeTheSetting)
{
    QList<LogVerbosity> chosen;
    LogsPage page([&chosen](LogVerbosity v) { chosen.append(v); });
    page.show();
    page.setVerbosity(LogVerbosity::Verbose);
    EXPECT_TRUE(page.segment(LogVerbosity::Verbose)->isChecked());
    EXPECT_EQ(page.segment(LogVerbosity::ErrorsOnly)->text(), QStringLiteral("Errors"));
    QTest::mouseClick(page.segment(LogVerbosity::ErrorsOnly), Qt::LeftButton);
    // Exactly one value is expected, so the setVerbosity call above must not have reached the
    // callback; only the click does.
    EXPECT_EQ(chosen, QList<LogVerbosity>{LogVerbosity::ErrorsOnly});
    // Clicking the chosen segment again never empties the choice.
    QTest::mouseClick(page.segment(LogVerbosity::ErrorsOnly), Qt::LeftButton);
    EXPECT_TRUE(page.segment(LogVerbosity::ErrorsOnly)->isChecked());
}

TEST(LogsPage, TimestampIsLocalDateAndMinutes)
{
    // Seconds are dropped, not rounded: 09:05:59 stays 09:05.
    EXPECT_EQ(formatLogTimestamp(QDateTime(QDate(2025, 2, 3), QTime(9, 5, 59))),
              QStringLiteral("2025-02-03 09:05"));
    EXPECT_EQ(formatLogTimestamp(QDateTime(QDate(2025, 12, 31), QTime(23, 0))),
              QStringLiteral("2025-12-31 23:00"));
}

TEST(LogsPage, KindIcons)
{
    struct Case
    {
        LogKind kind;
        AppIcon icon;
    };
    // Each entry is built with level Info, even the one of an error kind, so the icon has to
    // follow from the kind alone.
    for (const Case& c :
         {Case{LogKind::SystemMaintenance, AppIcons::maintenanceIcon},
          Case{LogKind::AppTunnelConnected, AppIcons::connectedIcon},
          Case{LogKind::SshDisconnected, AppIcons::disconnectedIcon},
          Case{LogKind::AppTunnelError, AppIcons::errorIcon}, Case{LogKind::SnippetRun, AppIcons::runIcon},
          Case{LogKind::MacroRecord, AppIcons::recordIcon}, Case{LogKind::MacroRun, AppIcons::macrosIcon},
          Case{LogKind::VaultMutation, AppIcons::editIcon},
          Case{LogKind::SearchFunction, AppIcons::searchIcon}})
        EXPECT_STREQ(logKindIcon(entry(QString(), LogLevel::Info, c.kind)).name, c.icon.name)
            << enumName(c.kind).toStdString();
}

TEST(LogsPage, MessageShowsAtMostTwoLinesTheSecondCutWithAnEllipsis)
{
    const QFont font;
    // Five lines go in and two come out; the ellipsis on "two" stands for the three that were
    // dropped.
    const QStringList five =
        LogEntryDelegate::messageLines(QStringLiteral("one\ntwo\nthree\nfour\nfive"), font, 400);
    EXPECT_EQ(five, (QStringList{QStringLiteral("one"), QStringLiteral("two") + QChar(0x2026)}));
    EXPECT_EQ(LogEntryDelegate::messageLines(QStringLiteral("short"), font, 400),
              QStringList{QStringLiteral("short")});
    // 200 letters without a space leave no word boundary to wrap at, so the text has to be broken
    // inside the word to fit 100 pixels.
    const QStringList longLine = LogEntryDelegate::messageLines(QString(200, QLatin1Char('x')), font, 100);
    // An assertion that stops the test, because the next lines index the second line.
    ASSERT_EQ(longLine.size(), 2);
    EXPECT_TRUE(longLine[1].endsWith(QChar(0x2026)));
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(longLine[1]), 100);
}

TEST(LogsPage, ErrorEntriesAreDrawnInTheErrorColour)
{
    LogsPage page({});
    checkModel(page.model());
    page.resize(600, 300);
    page.setLogs({entry(QStringLiteral("failed"), LogLevel::Error, LogKind::VaultMutation)});
    page.show();
    QCoreApplication::processEvents();
    const QImage image = page.list()->viewport()->grab().toImage();
    const QColor error = AppTheme::of(&page).colors.error;
    bool found = false;
    // Searches only the top left 40 by 40 pixels, where the first row draws its icon, and stops at
    // the first match.
    for (int y = 0; y < 40 && !found; ++y) {
        for (int x = 0; x < 40 && !found; ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel may be off by up to 11, as smoothed edges mix the icon's colour with
            // the background.
            found = std::abs(c.red() - error.red()) < 12 && std::abs(c.green() - error.green()) < 12 &&
                    std::abs(c.blue() - error.blue()) < 12;
        }
    }
    EXPECT_TRUE(found) << "the kind icon takes the error colour";
}

} // namespace velkor::test
