// What a flooding server costs the app (not run by ctest): one backend request against the URL
// given (tests/cloud/hostile_http_server.py serves the floods), then the process's memory above its
// idle size and how long the request took.
// Usage: backend_flood_probe URL signin|sql
#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include "cloud/BackendClient.h"
#include "support/TestSupport.h"

namespace {

// A line of /proc/self/status in KiB.
long statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: backend_flood_probe URL signin|sql\n");
        return 2;
    }
    const QUrl url(QString::fromLocal8Bit(argv[1]));
    const bool signIn = qstrcmp(argv[2], "signin") == 0;
    const velkor::BackendClient client(url, QStringLiteral("account"));
    velkor::BackendClient::network(); // the manager's own start-up is part of idle
    const long idle = statusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    QString outcome;
    if (signIn) {
        const velkor::Result<QString> token =
            velkor::test::await(client.signIn(QStringLiteral("a@b"), QStringLiteral("pw")));
        outcome = token ? QStringLiteral("signed in") : token.error().message;
    } else {
        const velkor::Result<velkor::SqlReply> reply =
            velkor::test::await(client.sql(QStringLiteral("RETURN 1;"), QStringLiteral("t")));
        outcome = reply ? QStringLiteral("reply read") : reply.error().message;
    }
    const double seconds = double(timer.elapsed()) / 1000.0;
    const long peak = statusKb("VmHWM:");
    std::printf("idle_kb=%ld peak_kb=%ld above_idle_mb=%.1f seconds=%.2f outcome=%s\n", idle, peak,
                double(peak - idle) / 1024.0, seconds, outcome.left(120).toUtf8().constData());
    return 0;
}
