// What a flooding server costs the app (not run by ctest): one backend request against the URL
// given (tests/cloud/hostile_http_server.py serves the floods), then the process's memory above its
// idle size and how long the request took.
// Usage: backend_flood_probe URL signin|sql, or URL installer|manifest CA_CERT (https floods).
#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include "cloud/BackendClient.h"
#include "cloud/UpdateClient.h"
#include "cloud/UpdateInstaller.h"
#include "cloud/UpdateManifest.h"
#include "support/TestSupport.h"

namespace {

// A line of /proc/self/status in KiB.
long statusKb(const char* field)
{
    // Gives -1 when the file can't be opened or no line starts with the field, so a negative
    // figure in the output means "not measured".
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Files under /proc report a size of 0, so a loop that waits for atEnd() would stop before the
    // first line; readAll() reads until no data comes.
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The caller passes the colon too: with "VmRSS:", a line "VmRSS:   40960 kB" is cut to
        // "40960 kB" and its first word gives 40960.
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
        std::fprintf(stderr,
                     "usage: backend_flood_probe URL signin|sql, or URL installer|manifest CA_CERT\n");
        return 2;
    }
    const QUrl url(QString::fromLocal8Bit(argv[1]));
    const bool signIn = qstrcmp(argv[2], "signin") == 0;
    // Both update modes share the CA handling below. A mode word that is none of the known ones
    // ends up in the last branch and runs as sql.
    const bool update = qstrcmp(argv[2], "installer") == 0 || qstrcmp(argv[2], "manifest") == 0;
    QNetworkAccessManager network;
    QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    // Replaces the default CA list instead of adding to it, so the https server must chain to a
    // certificate from this file. Without CA_CERT the default list stays.
    if (update && argc > 3)
        trusted.setCaCertificates(QSslCertificate::fromPath(QString::fromLocal8Bit(argv[3])));
    velkor::UpdateClient updates(network, trusted);
    QTemporaryDir folder;
    const velkor::BackendClient client(url, QStringLiteral("account"));
    velkor::BackendClient::network(); // the manager's own start-up is part of idle
    // Read only after the clients and managers exist, so their cost is not charged to the request.
    const long idle = statusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    QString outcome;
    // Has to come before the test of update, which is true for installer as well.
    if (qstrcmp(argv[2], "installer") == 0) {
        velkor::UpdateClient::Download download;
        const velkor::Result<std::unique_ptr<velkor::PrivateInstaller>> file =
            velkor::test::await(updates.downloadInstaller(url, folder.path(), std::move(download)));
        outcome = file ? QStringLiteral("downloaded") : file.error().message;
    } else if (update) {
        const velkor::Result<velkor::UpdateManifest> manifest =
            velkor::test::await(updates.fetchManifest(url, QStringLiteral("AAAA")));
        outcome = manifest ? QStringLiteral("manifest read") : manifest.error().message;
    } else if (signIn) {
        const velkor::Result<QString> token =
            velkor::test::await(client.signIn(QStringLiteral("a@b"), QStringLiteral("pw")));
        outcome = token ? QStringLiteral("signed in") : token.error().message;
    } else {
        const velkor::Result<velkor::SqlReply> reply =
            velkor::test::await(client.sql(QStringLiteral("RETURN 1;"), QStringLiteral("t")));
        outcome = reply ? QStringLiteral("reply read") : reply.error().message;
    }
    const double seconds = double(timer.elapsed()) / 1000.0;
    // VmHWM is the highest resident size the process has reached, so a buffer already freed by now
    // still counts.
    const long peak = statusKb("VmHWM:");
    // With idle 40960 and peak 92160 this prints above_idle_mb=50.0. The outcome is cut to 120
    // characters because an error message may quote the server's reply.
    std::printf("idle_kb=%ld peak_kb=%ld above_idle_mb=%.1f seconds=%.2f outcome=%s\n", idle, peak,
                double(peak - idle) / 1024.0, seconds, outcome.left(120).toUtf8().constData());
    // A failed request also exits with 0; its result is only in the printed outcome.
    return 0;
}
