// A manual look at the SSH session's file side panel against a loopback sshd (not run by ctest).
// ssh_panel_demo [--hold-ms N] [--edit]: opens an SSH session, opens its side panel at the home
// folder and quits after N; with --edit a script standing in for an editor saves README.md once;
// with --upload three local files go up into the panel's folder and two rows are selected.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/AppSessionKinds.h"
#include "files/ExternalEditing.h"
#include "files/FileTransfers.h"
#include "files/SshFilePanel.h"
#include "files/SshFilePanelSession.h"
#include "peers/SshdPeer.h"
#include "sessions/SessionToolbar.h"
#include "sessions/SessionView.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"
#include "widgets/theme/ApplyAppTheme.h"
#include "widgets/theme/BuildAppTheme.h"

using namespace velkor;
using namespace velkor::test;

// Fills a sample folder in the test user's home, starts an sshd on this machine and drives a real
// workspace window through connecting, opening the panel and entering that folder. Order matters:
// the sample files exist before the panel lists them, the host key is known before the connect,
// and the panel session is fetched only after the toolbar click. The optional edit and upload
// steps use the entries the panel lists, so they follow the move into the folder. The event loop
// then keeps the window up until a timer quits it, and the folder is removed.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption hold(QStringLiteral("hold-ms"), QStringLiteral("quit after"),
                                  QStringLiteral("ms"), QStringLiteral("20000"));
    parser.addOption(hold);
    const QCommandLineOption edit(QStringLiteral("edit"),
                                  QStringLiteral("edit README.md in a scripted editor"));
    parser.addOption(edit);
    const QCommandLineOption upload(QStringLiteral("upload"),
                                    QStringLiteral("upload three files, select two rows"));
    parser.addOption(upload);
    parser.process(app);
    applyAppTheme(app, buildAppTheme(AppThemeStyle::DarkTeal));

    const QString home = QStringLiteral("/home/") + SshdPeer::userName();
    const QString shown = home + QStringLiteral("/panel-demo");
    QDir(shown).mkpath(QStringLiteral("projects"));
    QDir(shown).mkpath(QStringLiteral("logs"));
    // Sizes run from 12 bytes to 5 MiB (5242880). The last name holds an escape character followed
    // by [31m, the terminal's code for red text, so one row has a control character in its name.
    const std::pair<const char*, int> files[] = {
        {"README.md", 1834}, {"deploy.sh", 220}, {"backup.tar.gz", 5242880}, {"odd\x1b[31mname.txt", 12}};
    for (const auto& [name, size] : files) {
        QFile f(QDir(shown).filePath(QString::fromUtf8(name)));
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(size, 'x'));
    }
    // The session logs in as this user, who must own the tree to save README.md and add uploads;
    // giving files to another user needs root.
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), SshdPeer::userName(), shown});

    // Locals are destroyed in reverse order, so the server outlives the state and the window
    // declared below it.
    SshdPeer sshd;
    if (const QString why = sshd.start(); !why.isEmpty())
        qFatal("sshd: %s", qPrintable(why));
    NativeLib lib;
    if (auto r = lib.init(); !r)
        qFatal("native: %s", qPrintable(r.error().message));
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, appSessionKinds()};
    WorkspaceView view(state);
    view.setWindowTitle(QStringLiteral("Velkor — Workspace"));
    view.resize(1400, 860);
    view.show();
    env.window.hide();
    env.known.insert(sshd.hostKeyId(), sshd.hostKeyFingerprint());

    VaultHost::Fields f;
    f.title = QStringLiteral("Loopback SSH");
    f.kind = ConnectionKind::Ssh;
    f.host = QStringLiteral("127.0.0.1");
    f.port = sshd.port();
    f.username = SshdPeer::userName();
    f.password = SshdPeer::userPassword();
    await(state.connectNewSession(VaultHost(f)));
    auto s = state.sessions().last();
    waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 15000);
    QTest::mouseClick(view.sessionView()->toolbar()->folderButton(), Qt::LeftButton);
    SshFilePanelSession* panel = SshFilePanel::panelOf(*s);
    // Both flags count: a listing has arrived and no other is under way. Only then is the
    // subfolder opened by its bare name.
    waitUntil([&] { return panel->state().remoteListed && !panel->state().remoteLoading; }, 15000);
    await(panel->navigation().openFolder(QStringLiteral("panel-demo")));

    // Declared outside the branch because the script must still exist while the event loop runs;
    // the directory is deleted when main returns.
    QTemporaryDir tools;
    if (parser.isSet(edit)) {
        const QString editor = tools.filePath(QStringLiteral("editor.sh"));
        QFile script(editor);
        if (script.open(QIODevice::WriteOnly))
            script.write("#!/bin/sh\nsleep 2\necho 'a line added in the editor' >> \"$1\"\n");
        // Closing flushes the script, and Linux refuses to execute a file that is still open for
        // writing.
        script.close();
        QFile::setPermissions(editor, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.editorPath = editor;
        for (const RemoteEntry& e : panel->state().remoteEntries) {
            // Spawned rather than awaited, so the edit goes on while the window handles events.
            if (e.name == QStringLiteral("README.md"))
                env.spawn(ExternalEditing::of(*panel)->editRemoteFile(e));
        }
    }
    QTemporaryDir sources;
    if (parser.isSet(upload)) {
        QStringList paths;
        for (const auto& [name, size] :
             {std::pair{"notes.txt", 4096}, {"site.conf", 800}, {"dump.sql", 3000000}}) {
            QFile f(sources.filePath(QString::fromUtf8(name)));
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray(size, 'u'));
            // The file closes at the end of each turn, so its bytes are flushed before the upload
            // starts.
            paths << f.fileName();
        }
        await(panel->transfers().uploadLocalPaths(paths, panel->state().remotePath));
        for (const RemoteEntry& e : panel->state().remoteEntries)
            if (e.name == QStringLiteral("deploy.sh") || e.name == QStringLiteral("logs"))
                panel->navigation().toggleSelected(e.path);
    }
    // The time counts from here, after all setup: the default 20000 gives 20 seconds of finished
    // window. Text that is no number becomes 0 and quits as soon as the loop runs.
    QTimer::singleShot(parser.value(hold).toInt(), &app, &QApplication::quit);
    const int code = app.exec();
    QDir(shown).removeRecursively();
    return code;
}
