// Literals in the checks read as UTF-8 texts here.
#undef QT_NO_CAST_FROM_ASCII
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "app/AppSessionKinds.h"
#include "files/PaneBody.h"
#include "files/RemoteEntryModel.h"
#include "files/RemoteFilePane.h"
#include "files/SshFilePanel.h"
#include "files/SshFilePanelSession.h"
#include "peers/SshdPeer.h"
#include "sessions/SessionToolbar.h"
#include "sessions/SessionView.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"

// The file side panel of SSH sessions against the real native library and a real sshd, opened
// with the session toolbar's "Folder" button as a user does.

namespace velkor::test {
namespace {

const QString homeFolder = QStringLiteral("/home/") + SshdPeer::userName();

// A file or folder in the test user's home folder, owned by the user; removed again at the end.
class HomeItem
{
public:
    HomeItem(const QString& name, bool folder) : m_path(homeFolder + QLatin1Char('/') + name)
    {
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), m_path});
        if (folder) {
            QDir().mkpath(m_path + QStringLiteral("/inside"));
            QFile f(m_path + QStringLiteral("/inner.txt"));
            (void)f.open(QIODevice::WriteOnly);
            f.write("inner");
        } else {
            QFile f(m_path);
            (void)f.open(QIODevice::WriteOnly);
            f.write(QByteArray(321, 'p'));
        }
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), SshdPeer::userName(), m_path});
    }
    ~HomeItem() { remove(); }
    void remove() { QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), m_path}); }
    HomeItem(const HomeItem&) = delete;
    HomeItem& operator=(const HomeItem&) = delete;

private:
    QString m_path;
};

class SshFilePanelThroughTheApp : public ::testing::Test
{
protected:
    explicit SshFilePanelThroughTheApp(SshdPeer::Options options = {}) : sshd(std::move(options)) {}

    void SetUp() override
    {
        const auto r = lib.init();
        ASSERT_TRUE(r) << r.error().message.toStdString();
        if (const QString why = sshd.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        view.resize(1300, 800);
        view.show();
    }

    VaultHost host() const
    {
        VaultHost::Fields f;
        f.id = QStringLiteral("ssh-panel-host");
        f.title = QStringLiteral("Loopback ssh");
        f.kind = ConnectionKind::Ssh;
        f.host = QStringLiteral("127.0.0.1");
        f.port = sshd.port();
        f.username = SshdPeer::userName();
        f.password = SshdPeer::userPassword();
        return VaultHost(f);
    }

    // Opens the SSH session and trusts the server's key in the terminal's prompt.
    WorkspaceState::SessionPtr openSession()
    {
        await(state.connectNewSession(host()));
        const auto s = state.sessions().last();
        EXPECT_FALSE(answerHostKeyPrompt(true).isEmpty()) << "the terminal asks to trust the key";
        EXPECT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 15000));
        return s;
    }

    SessionView* sessionView() const { return view.sessionView(); }
    SshFilePanel* panel() const { return qobject_cast<SshFilePanel*>(sessionView()->currentSidePanel()); }
    SshFilePanelSession* panelState(const WorkspaceState::SessionPtr& s) const
    {
        return SshFilePanel::panelOf(*s);
    }

    void clickFolder() { QTest::mouseClick(sessionView()->toolbar()->folderButton(), Qt::LeftButton); }

    // Waits until the panel has finished the listing it started.
    bool settled(const WorkspaceState::SessionPtr& s)
    {
        return waitUntil(
            [&] { return panelState(s)->state().remoteListed && !panelState(s)->state().remoteLoading; },
            20000);
    }

    QStringList rows() const
    {
        QStringList out;
        RemoteEntryModel* model = panel()->pane()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            out << model->index(r, 0).data().toString();
        return out;
    }

    void clickTool(const QString& name)
    {
        for (QToolButton* b : panel()->pane()->findChildren<QToolButton*>()) {
            if (b->toolTip() == name && b->isVisible()) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no button " << name.toStdString();
    }

    void openRow(const QString& name)
    {
        QTreeView* list = panel()->pane()->list();
        RemoteEntryModel* model = panel()->pane()->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->entryAt(r).name == name) {
                list->setCurrentIndex(model->index(r, 0));
                QTest::keyClick(list, Qt::Key_Return);
                return;
            }
        }
        ADD_FAILURE() << "no row " << name.toStdString();
    }

    SshdPeer sshd;
    NativeLib lib;
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, appSessionKinds()};
    WorkspaceView view{state};
};

TEST_F(SshFilePanelThroughTheApp, FolderButtonOpensThePanelAtTheHomeFolderAndReopensWithoutListing)
{
    HomeItem file(QStringLiteral("panel-marker.txt"), false);
    HomeItem folder(QStringLiteral("panel-dir"), true);
    const auto s = openSession();
    ASSERT_TRUE(sessionView()->toolbar()->folderButton()->isVisible())
        << "SSH sessions offer the Folder button";
    ASSERT_TRUE(panel());
    EXPECT_FALSE(panel()->isVisible()) << "closed until asked for";

    clickFolder();
    ASSERT_TRUE(settled(s));
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(panel()->width(), SshFilePanel::panelWidth);
    EXPECT_TRUE(panelState(s)->homeKnown());
    EXPECT_EQ(panelState(s)->state().remotePath, homeFolder);
    EXPECT_EQ(panel()->pane()->pathBox()->property("fullPath").toString(), homeFolder);
    EXPECT_FALSE(panelState(s)->state().remoteError.has_value())
        << panelState(s)->state().remoteError.value_or(QString()).toStdString();
    const QStringList first = rows();
    ASSERT_TRUE(first.contains(QStringLiteral("panel-marker.txt"))) << first.join(u',').toStdString();
    // Folders first.
    EXPECT_LT(first.indexOf(QStringLiteral("panel-dir")), first.indexOf(QStringLiteral("panel-marker.txt")));

    // Closed and opened again: the stored rows come back without a new listing.
    clickFolder();
    EXPECT_FALSE(panel()->isVisible());
    file.remove();
    clickFolder();
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_FALSE(panelState(s)->state().remoteLoading);
    EXPECT_TRUE(rows().contains(QStringLiteral("panel-marker.txt"))) << "not listed again";

    // "Refresh" lists again; into a folder and up again.
    clickTool(QStringLiteral("Refresh"));
    ASSERT_TRUE(waitUntil([&] { return !rows().contains(QStringLiteral("panel-marker.txt")); }, 20000));
    openRow(QStringLiteral("panel-dir"));
    ASSERT_TRUE(waitUntil([&] { return rows().contains(QStringLiteral("inner.txt")); }, 20000));
    EXPECT_EQ(panelState(s)->state().remotePath, homeFolder + QStringLiteral("/panel-dir"));
    clickTool(QStringLiteral("Up"));
    ASSERT_TRUE(waitUntil([&] { return rows().contains(QStringLiteral("panel-dir")); }, 20000));
    EXPECT_EQ(panelState(s)->state().remotePath, homeFolder);
}

// The forced command stands in for every login: the shell, the SFTP subsystem and commands.
const QString brokenFiles = QStringLiteral("case \"$SSH_ORIGINAL_COMMAND\" in\n"
                                           "  '') exec /bin/bash -i ;;\n"
                                           "  *) echo 'no files here' >&2; exit 1 ;;\n"
                                           "esac\n");
const QString workingFiles = QStringLiteral("case \"$SSH_ORIGINAL_COMMAND\" in\n"
                                            "  '') exec /bin/bash -i ;;\n"
                                            "  sftp|internal-sftp) exec /usr/lib/openssh/sftp-server ;;\n"
                                            "  *) exec /bin/sh -c \"$SSH_ORIGINAL_COMMAND\" ;;\n"
                                            "esac\n");

class SshFilePanelHomeLookup : public SshFilePanelThroughTheApp
{
protected:
    SshFilePanelHomeLookup() : SshFilePanelThroughTheApp(SshdPeer::Options{.forceScript = true}) {}
};

TEST_F(SshFilePanelHomeLookup, AFailedLookupIsTriedAgainOnTheNextShow)
{
    HomeItem file(QStringLiteral("lookup-marker.txt"), false);
    ASSERT_TRUE(sshd.setForcedScript(workingFiles));
    const auto s = openSession();
    ASSERT_TRUE(sshd.setForcedScript(brokenFiles));

    clickFolder();
    ASSERT_TRUE(settled(s));
    EXPECT_FALSE(panelState(s)->homeKnown());
    EXPECT_TRUE(panelState(s)->backendMissing());
    const QString shown = panel()->pane()->body()->shownText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("File browser backend error: "))) << shown.toStdString();
    EXPECT_TRUE(rows().isEmpty());

    // The server can answer now; closing and opening the panel asks again and lists the home folder.
    ASSERT_TRUE(sshd.setForcedScript(workingFiles));
    clickFolder();
    clickFolder();
    ASSERT_TRUE(waitUntil([&] { return panelState(s)->homeKnown() && !panelState(s)->state().remoteLoading; },
                          20000));
    EXPECT_FALSE(panelState(s)->backendMissing());
    EXPECT_EQ(panelState(s)->state().remotePath, homeFolder);
    EXPECT_FALSE(panelState(s)->state().remoteError.has_value())
        << panelState(s)->state().remoteError.value_or(QString()).toStdString();
    EXPECT_TRUE(rows().contains(QStringLiteral("lookup-marker.txt"))) << rows().join(u',').toStdString();

    // Known now: a further close and open does not ask again, even when the server would fail.
    ASSERT_TRUE(sshd.setForcedScript(brokenFiles));
    clickFolder();
    clickFolder();
    EXPECT_FALSE(panelState(s)->state().remoteLoading);
    EXPECT_TRUE(rows().contains(QStringLiteral("lookup-marker.txt")));
}

} // namespace
} // namespace velkor::test
