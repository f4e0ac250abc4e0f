#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>

namespace velkor::test {

// With VELKOR_SHOT_DIR set (a run on a real display, VELKOR_TEST_PLATFORM=xcb), saves a picture of
// the whole screen there as <name>.png once what is pending has been drawn; otherwise nothing.
inline void shot(const QString& name)
{
    const QString dir = qEnvironmentVariable("VELKOR_SHOT_DIR");
    if (dir.isEmpty())
        return;
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 400)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QDir().mkpath(dir);
    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                 dir + QLatin1Char('/') + name + QStringLiteral(".png")});
}

} // namespace velkor::test
