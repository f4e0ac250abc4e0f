// One resumable download through the app's own transfer code, as a process of its own, so that a
// test can kill it with SIGKILL mid-transfer and start it again:
//   resumable_download_run sftp|ftp PORT REMOTE_FOLDER|- NAME [HOST_KEY_ID FINGERPRINT]
// Downloads land in $HOME/Downloads. Prints "asked: <title>" for every question it answers (it
// always resumes), then the final notice, and exits 0 only on "Saved to: ".
#include <cstdio>

#include <QApplication>
#include <QStandardPaths>

#include "app/AppSessionKinds.h"
#include "files/FileBrowserSession.h"
#include "files/FileSessionDriver.h"
#include "files/FileTransfers.h"
#include "peers/SshdPeer.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"

using namespace velkor;
using namespace velkor::test;

namespace {

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 5) {
        say(QStringLiteral("usage: sftp|ftp PORT REMOTE_FOLDER NAME [HOST_KEY_ID FINGERPRINT]"));
        return 2;
    }
    const bool sftp = args.at(1) == QLatin1String("sftp");
    NativeLib lib;
    if (const auto r = lib.init(); !r) {
        say(QStringLiteral("native: ") + r.error().message);
        return 2;
    }
    WorkspaceTestEnvironment env{lib};
    if (args.size() >= 7)
        env.known.insert(args.at(5), args.at(6));
    WorkspaceState state{env, appSessionKinds()};
    WorkspaceView view{state};
    view.resize(1200, 800);
    view.show();

    VaultHost::Fields f;
    f.id = f.title = QStringLiteral("resume");
    f.kind = sftp ? ConnectionKind::Sftp : ConnectionKind::Ftp;
    f.host = QStringLiteral("127.0.0.1");
    f.port = args.at(2).toUShort();
    f.username = SshdPeer::userName();
    f.password = SshdPeer::userPassword();
    await(state.connectNewSession(VaultHost(f)));
    auto session = state.sessions().last();
    FileBrowserSession& browser = qobject_cast<FileSessionDriver*>(&session->driver())->browser();
    if (!waitUntil(
            [&] {
                return session->status() != ConnectionStatus::Connecting && !browser.state().remoteLoading;
            },
            30000)) {
        say(QStringLiteral("not connected"));
        return 2;
    }
    if (args.at(3) != QLatin1String("-")) // "-": the folder the login lands in
        await(browser.navigation().goToPath(args.at(3)));
    RemoteEntry entry;
    for (const RemoteEntry& e : browser.state().remoteEntries)
        if (e.name == args.at(4))
            entry = e;
    if (entry.name.isEmpty()) {
        say(QStringLiteral("not listed: ") + args.at(4));
        return 2;
    }
    // The resumable way from 1 MiB on, in chunks of 64 KiB, as the peer tests use it.
    browser.transfers().setThresholds({512 * 1024, 1024 * 1024, 64 * 1024});

    std::optional<QString> outcome;
    QObject::connect(&browser.transfers(), &FileTransfers::notice, &view,
                     [&](const QString& message, bool) { outcome = message; });
    // Dropped on purpose, as the pane starts it: its outcome is the notice.
    static_cast<void>(browser.transfers().enqueueDownload(entry));
    const bool ended = waitUntil(
        [&] {
            if (ConfirmDialog* question = openConfirmDialog()) {
                say(QStringLiteral("asked: ") + question->windowTitle());
                QTest::mouseClick(question->actionButton(), Qt::LeftButton);
            }
            return outcome.has_value();
        },
        300000);
    if (!ended) {
        say(QStringLiteral("no outcome"));
        return 1;
    }
    say(*outcome);
    return outcome->startsWith(QStringLiteral("Saved to: ")) ? 0 : 1;
}
