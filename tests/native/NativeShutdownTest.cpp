#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "fakes/FakeNative.h"

namespace velkor::test {
namespace {

TEST(NativeShutdown, HookRunsOnceWhenTheApplicationEnds)
{
    QTemporaryDir dir;
    const QString mark = dir.filePath(QStringLiteral("shutdown"));
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELKOR_FAKE_SHUTDOWN_FILE"), mark);
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(VELKOR_SHUTDOWN_PROBE), {FakeNative::libraryPath()});
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    QFile f(mark);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("shutdown\n"));
}

} // namespace
} // namespace velkor::test
