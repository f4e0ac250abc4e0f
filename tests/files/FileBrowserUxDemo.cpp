// A manual look at three moments of the FTP browser against a loopback vsftpd (not run by ctest):
// files_ux_demo --scene selection|bulk|walk [--hold-ms N]. "selection" ticks the first row's box
// with the mouse, "bulk" selects every row and asks to delete them, "walk" drops a folder of many
// files; each happens after 2 s, and the demo quits after N.
#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "app/AppSessionKinds.h"
#include "files/FileBrowserPane.h"
#include "files/FileBrowserSession.h"
#include "files/FileSessionDriver.h"
#include "files/RemoteEntryModel.h"
#include "files/RemoteFilePane.h"
#include "peers/SshdPeer.h"
#include "peers/VsftpdPeer.h"
#include "sessions/SessionView.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"
#include "support/WidgetInput.h"
#include "widgets/theme/ApplyAppTheme.h"
#include "widgets/theme/BuildAppTheme.h"

using namespace velkor;
using namespace velkor::test;

// Prepares a loopback FTP session and then plays one user action into it by timer, so the reaction
// can be watched. Setup runs straight through main(): a temporary home, the server's files, the
// workspace window and the connected session come first, and the walk scene also creates its local
// folder tree before the timers start. Two timers then share the event loop, one for the action
// and one for quitting. The action's lambda refers to main()'s local variables, which stay alive
// because app.exec() returns only after the quit.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption scene(QStringLiteral("scene"), QStringLiteral("selection, bulk or walk"),
                                   QStringLiteral("name"), QStringLiteral("selection"));
    const QCommandLineOption hold(QStringLiteral("hold-ms"), QStringLiteral("quit after"),
                                  QStringLiteral("ms"), QStringLiteral("12000"));
    parser.addOption(scene);
    parser.addOption(hold);
    parser.process(app);
    applyAppTheme(app, buildAppTheme(AppThemeStyle::DarkTeal));

    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QDir(home.path()).mkpath(QStringLiteral("projects"));
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement. It gives the local pane a file to show.
    QFile(QDir(home.path()).filePath(QStringLiteral("notes.txt"))).open(QIODevice::WriteOnly);

    VsftpdPeer vsftpd;
    if (const QString why = vsftpd.start(); !why.isEmpty())
        qFatal("vsftpd: %s", qPrintable(why));
    vsftpd.addFile(QStringLiteral("docs/readme.md"), "r");
    // A name of 124 characters, to see how the row, and in the bulk scene the question, copes with
    // a very long name.
    vsftpd.addFile(QString(120, QLatin1Char('n')) + QStringLiteral(".log"), "x");
    // Numbers are padded to two digits and sizes grow by 1000 bytes: report-00.pdf is empty and
    // report-10.pdf has 10,000 bytes.
    for (int i = 0; i < 11; ++i)
        vsftpd.addFile(QStringLiteral("report-%1.pdf").arg(i, 2, 10, QLatin1Char('0')),
                       QByteArray(1000 * i, 'p'));
    vsftpd.handOver();

    NativeLib lib;
    if (auto r = lib.init(); !r)
        qFatal("native: %s", qPrintable(r.error().message));
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, appSessionKinds()};
    WorkspaceView view(state);
    view.setWindowTitle(QStringLiteral("Velkor — Workspace"));
    view.resize(1280, 800);
    view.move(0, 0);
    view.show();
    env.window.hide();

    VaultHost::Fields f;
    f.title = QStringLiteral("Loopback FTP");
    f.kind = ConnectionKind::Ftp;
    f.host = QStringLiteral("127.0.0.1");
    f.port = vsftpd.port();
    f.username = SshdPeer::userName();
    f.password = SshdPeer::userPassword();
    await(state.connectNewSession(VaultHost(f)));
    auto s = state.sessions().last();
    // The pane is looked up only after the connection attempt has ended, whichever way it went.
    waitUntil([&] { return s->status() != ConnectionStatus::Connecting; }, 15000);
    auto* pane = view.sessionView()->findChild<FileBrowserPane*>();
    RemoteFilePane* remote = pane->remotePane();

    const QString which = parser.value(scene);
    QString dropped;
    if (which == QLatin1String("walk")) {
        dropped = QDir(home.path()).filePath(QStringLiteral("photos"));
        // 150 folders of 1000 empty files make 150,000 entries, enough for reading the tree to
        // take visible time. Creating them here keeps that cost out of the two seconds before the
        // drop.
        for (int d = 0; d < 150; ++d) {
            const QString folder = dropped + QStringLiteral("/album-%1").arg(d);
            QDir().mkpath(folder);
            for (int i = 0; i < 1000; ++i)
                QFile(folder + QStringLiteral("/img-%1.jpg").arg(i)).open(QIODevice::WriteOnly);
        }
    }
    QTimer::singleShot(2000, &app, [&] {
        if (which == QLatin1String("selection")) {
            QTreeView* list = remote->list();
            const QModelIndex index = remote->model()->index(0, 0);
            QStyleOptionViewItem option;
            option.initFrom(list->viewport());
            option.rect = list->visualRect(index);
            // The style reserves room for a check box only when this feature is set; without it
            // the rectangle asked for below would not describe the box.
            option.features |= QStyleOptionViewItem::HasCheckIndicator;
            const QRect box =
                list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
            // visualRect() gives viewport coordinates, so the click has to go to the viewport and
            // not to the list itself.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
        } else if (which == QLatin1String("bulk")) {
            QTest::mouseClick(remote->selectAllBox(), Qt::LeftButton);
            // The pause lets the selection reach the screen first. This inner lambda runs after
            // the outer one has returned, so it takes its own copy of the pointer.
            QTimer::singleShot(
                300, &app, [remote] { QTest::mouseClick(remote->deleteSelectedButton(), Qt::LeftButton); });
        } else {
            dropLocalPaths(pane, pane->dropHint(), {dropped});
        }
    });
    // Both timers start counting together, so with the default 12,000 ms the result stays visible
    // for about ten seconds after the action at 2000 ms.
    QTimer::singleShot(parser.value(hold).toInt(), &app, &QApplication::quit);
    return app.exec();
}
