#include <signal.h>

#include <cstdio>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include "platform/JsonPreferencesStore.h"
#include "support/TestSupport.h"

namespace velkor {
namespace {

using test::await;

// The last generation the writer reported as saved, or 0.
qint64 lastSaved(const QByteArray& output)
{
    qint64 last = 0;
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("saved "))
            last = line.mid(6).toLongLong();
    }
    return last;
}

// True while the process holds a file open in folder (its save under way).
bool writesInto(qint64 pid, const QString& folder)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        if (QFile::symLinkTarget(fds.filePath(fd)).startsWith(folder + QLatin1Char('/')))
            return true;
    }
    return false;
}

// A writer killed at random moments, most of them mid-write, leaves the last complete file.
TEST(PreferencesCrashSafety, KilledSaveLeavesTheOldOrTheNewFile)
{
    QTemporaryDir dir;
    const QString writer =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("prefs_writer"));
    ASSERT_TRUE(QFileInfo::exists(writer)) << writer.toStdString();
    qint64 previous = 0;
    int midWrite = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        QProcess process;
        process.start(writer, {dir.path()});
        ASSERT_TRUE(process.waitForStarted());
        QByteArray output;
        // Wait for the first save of this round, then let a random part of the next one happen.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                output += process.readAllStandardOutput();
                return lastSaved(output) > 0;
            },
            30000))
            << process.readAllStandardError().toStdString();
        // Even rounds kill the moment the writer has a file open in the folder (mid-write);
        // odd rounds at a random moment, which also lands on the rename now and then.
        bool killedWhileOpen = false;
        if (round % 2 == 0) {
            killedWhileOpen =
                test::waitUntil([&] { return writesInto(process.processId(), dir.path()); }, 30000);
        } else {
            QThread::msleep(QRandomGenerator::global()->bounded(5, 120));
        }
        ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
        ASSERT_TRUE(process.waitForFinished());
        output += process.readAllStandardOutput();
        midWrite += killedWhileOpen ? 1 : 0;
        const qint64 reported = lastSaved(output);

        JsonPreferencesStore store(dir.path());
        const auto generation = await(store.readInt(QStringLiteral("generation")));
        ASSERT_TRUE(generation.ok()) << generation.error().message.toStdString();
        const auto payload = await(store.readText(QStringLiteral("payload")));
        ASSERT_TRUE(payload.ok());
        const qint64 g = generation->value();
        // Everything reported saved is there; at most the one save under way went further.
        EXPECT_GE(g, reported);
        EXPECT_LE(g, reported + 1);
        EXPECT_GT(g, previous) << "the file never goes back to an older generation";
        const QString line = QStringLiteral("generation %1 of the vault text\n").arg(g);
        EXPECT_EQ(payload->value(), line.repeated(120000)) << "payload matches its generation";
        previous = g;
    }
    EXPECT_GT(midWrite, 0) << "no kill landed during a save";
    std::printf("%d of 8 kills landed mid-write\n", midWrite);
}

} // namespace
} // namespace velkor
