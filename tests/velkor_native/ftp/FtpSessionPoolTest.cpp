#include <gtest/gtest.h>

#include <functional>

#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include "ftp/FtpSessionPool.h"
#include "peers/PeerProcess.h"
#include "peers/VsftpdPeer.h"
#include "velkor_native/ftp/FtpTestSupport.h"

namespace velkor::native::test {
namespace {

using velkor::test::VsftpdPeer;

// A pool of its own per test (not the library's), against vsftpd, which logs every login.
class FtpPoolOnVsftpd : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString why = m_peer.start(); !why.isEmpty())
            GTEST_SKIP() << str(why);
        m_peer.addFile(QStringLiteral("a.txt"), "hello");
    }
    // Our open control connections to the server, by local port (data connections go to other
    // ports of the server): one login each.
    QStringList controlConnections() const
    {
        QByteArray out;
        velkor::test::runProgram(QStringLiteral("ss"),
                                 {QStringLiteral("-Htn"), QStringLiteral("state"),
                                  QStringLiteral("established"),
                                  QStringLiteral("( dport = :%1 )").arg(m_peer.port())},
                                 &out);
        QStringList local;
        for (const QByteArray& line : out.split('\n'))
            if (const QList<QByteArray> f = line.simplified().split(' '); f.size() >= 4)
                local << QString::fromLatin1(f.at(2));
        local.sort();
        return local;
    }
    static FtpOptions options(FtpDataMode mode = FtpDataMode::Passive)
    {
        FtpOptions o;
        o.dataMode = mode;
        return o;
    }
    FtpTarget target() const { return vsftpdTarget(m_peer.port()); }
    std::string abs(const QString& rel) const { return str(QDir(m_peer.rootPath()).filePath(rel)); }
    static bool waitFor(const std::function<bool()>& done)
    {
        // Not a timing check: a generous bound so that a fault fails instead of hanging.
        const QDeadlineTimer deadline(20000);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    VsftpdPeer m_peer;
};

TEST_F(FtpPoolOnVsftpd, OperationsOnOneTargetShareOneLoginAndOtherOptionsGetTheirOwn)
{
    FtpSessionPool pool;
    QTemporaryDir localDir;
    const QString upload = localDir.filePath(QStringLiteral("u.bin"));
    ASSERT_TRUE(writeLocal(upload, patterned(70000)));
    {
        FtpSessionPool::Lease s = pool.take(target(), options());
        EXPECT_FALSE(s.reused());
        ASSERT_TRUE(s->list("."));
    }
    ASSERT_EQ(pool.idleCount(), 1u);
    const QStringList first = controlConnections();
    ASSERT_EQ(first.size(), 1);
    for (int i = 0; i < 5; ++i) {
        FtpSessionPool::Lease s = pool.take(target(), options());
        EXPECT_TRUE(s.reused()) << i;
        ASSERT_TRUE(s->mkdirs({"./up"})) << i;
        ProgressRecorder rec;
        s->upload({str(upload)}, {"./up/u" + std::to_string(i)}, rec.sink());
        ASSERT_EQ(rec.doneEvents().size(), 1u);
        EXPECT_TRUE(rec.doneEvents()[0].success) << rec.doneEvents()[0].error.value_or("");
        EXPECT_TRUE(s->stat("./up/u0")) << i;
        Outcome<std::vector<RemoteEntry>> listed = s->list("./up");
        ASSERT_TRUE(listed) << listed.error();
        EXPECT_EQ(listed->size(), static_cast<size_t>(i + 1));
        // Each operation's dialogue starts with the login its connection made, password masked.
        const std::vector<std::string> log = s->logLines();
        EXPECT_TRUE(hasLine(log, "> PASS ****")) << i;
        EXPECT_FALSE(hasLine(log, str(velkor::test::SshdPeer::userPassword())));
        EXPECT_TRUE(hasLine(log, "> LIST -a")) << i;
    }
    EXPECT_EQ(controlConnections(), first) << "later operations use the first connection";
    {
        // A missing file is a clean answer: the session still serves the next call.
        FtpSessionPool::Lease s = pool.take(target(), options());
        EXPECT_TRUE(s.reused());
        EXPECT_FALSE(s->stat("./missing.txt"));
        EXPECT_TRUE(s->stat("./a.txt"));
    }
    EXPECT_EQ(pool.idleCount(), 1u);

    // Other options, or another password, never get that connection.
    {
        FtpSessionPool::Lease s = pool.take(target(), options(FtpDataMode::ExtendedPassive));
        EXPECT_FALSE(s.reused());
        ASSERT_TRUE(s->list("."));
    }
    {
        FtpTarget wrong = target();
        wrong.password += "x";
        FtpSessionPool::Lease s = pool.take(wrong, options());
        EXPECT_FALSE(s.reused());
        Outcome<std::vector<RemoteEntry>> refused = s->list(".");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.kind(), ErrorKind::Auth);
    }
    EXPECT_EQ(controlConnections().size(), 2);
    EXPECT_EQ(pool.idleCount(), 2u) << "the refused login kept nothing";
}

// Another client removes or replaces the folder a pooled connection stood in while it waited;
// the next operations on it go by the server's folders, not by the one it stood in.
TEST_F(FtpPoolOnVsftpd, AFolderChangedBehindAPooledConnectionIsEnteredAgain)
{
    QTemporaryDir localDir;
    const QString upload = localDir.filePath(QStringLiteral("u.bin"));
    ASSERT_TRUE(writeLocal(upload, patterned(3000)));
    const auto uploadTo = [&](FtpSession& s, const std::string& remote) {
        ProgressRecorder rec;
        s.upload({str(upload)}, {remote}, rec.sink());
        if (rec.doneEvents().size() != 1)
            return std::string("no single done event");
        return rec.doneEvents()[0].success ? std::string() : rec.doneEvents()[0].error.value_or("failed");
    };
    struct Case
    {
        const char* name;
        bool uploadFirst; // the connection last uploaded into the folder, else listed it
        bool recreate;    // the other client makes the folder again, with a file of its own
    };
    const Case cases[] = {
        {"listed, then removed", false, false},
        {"listed, then replaced", false, true},
        {"uploaded into, then removed", true, false},
        {"uploaded into, then replaced", true, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpSessionPool pool;
        const std::string a = "./A" + std::to_string(++round);
        const std::string b = "./B" + std::to_string(round);
        {
            FtpSessionPool::Lease s = pool.take(target(), options());
            ASSERT_TRUE(s->mkdirs({a}));
            ASSERT_EQ(uploadTo(*s, a + "/one.bin"), "");
            if (!c.uploadFirst) {
                ASSERT_TRUE(s->list(a));
            }
        }
        {
            FtpSession other(target(), options());
            ProgressRecorder removed;
            other.remove(a, true, removed.sink());
            ASSERT_FALSE(removed.doneEvents().empty());
            ASSERT_TRUE(removed.doneEvents().back().success)
                << removed.doneEvents().back().error.value_or("");
            if (c.recreate) {
                ASSERT_TRUE(other.mkdirs({a}));
                ASSERT_EQ(uploadTo(other, a + "/theirs.bin"), "");
            }
        }
        {
            FtpSessionPool::Lease s = pool.take(target(), options());
            ASSERT_TRUE(s.reused());
            Outcome<std::vector<RemoteEntry>> listed = s->list(a);
            if (c.recreate) {
                ASSERT_TRUE(listed) << listed.error();
                ASSERT_EQ(listed->size(), 1u);
                EXPECT_EQ(listed->front().name, "theirs.bin");
            } else {
                EXPECT_FALSE(listed) << "a removed folder is not listed";
            }
        }
        // Then A, B and A again, each on the pooled connection.
        for (const std::string& folder : {a, b, a}) {
            FtpSessionPool::Lease s = pool.take(target(), options());
            ASSERT_TRUE(s.reused());
            ASSERT_TRUE(s->mkdirs({folder}));
            const std::string name = folder + "/two.bin";
            EXPECT_EQ(uploadTo(*s, name), "") << name;
            EXPECT_EQ(readLocal(QString::fromStdString(abs(QString::fromStdString(name)))), patterned(3000))
                << name;
        }
        EXPECT_EQ(pool.idleCount(), 1u) << "one connection served every step";
    }
}

TEST_F(FtpPoolOnVsftpd, ACutTransferIsNotLentAgainAndAClosedConnectionIsReplaced)
{
    FtpSessionPool pool;
    m_peer.addFile(QStringLiteral("big.bin"), patterned(8 << 20));
    {
        // A download its listener left half way.
        FtpSessionPool::Lease s = pool.take(target(), options());
        int events = 0;
        s->readChunks("./big.bin", 0, 65536, [&](const DownloadChunk&) { return ++events < 2; });
    }
    EXPECT_EQ(pool.idleCount(), 0u);
    {
        FtpSessionPool::Lease s = pool.take(target(), options());
        EXPECT_FALSE(s.reused());
        ASSERT_TRUE(s->list("."));
    }
    ASSERT_EQ(pool.idleCount(), 1u);
    // The server restarts on its port: the idle connection is closed by it.
    m_peer.stop();
    ASSERT_TRUE(m_peer.start().isEmpty());
    m_peer.addFile(QStringLiteral("a.txt"), "hello");
    FtpSessionPool::Lease s = pool.take(target(), options());
    EXPECT_FALSE(s.reused()) << "the closed connection is found out before it is lent";
    Outcome<RemoteEntry> e = s->stat("./a.txt");
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(e->sizeBytes, 5);
}

TEST_F(FtpPoolOnVsftpd, AnIdleConnectionIsClosedAndItsConnectionEnds)
{
    // Long enough that the connection is still seen open on a loaded machine before it idles out.
    FtpSessionPool pool(std::chrono::seconds(3));
    {
        FtpSessionPool::Lease s = pool.take(target(), options());
        ASSERT_TRUE(s->list("."));
    }
    EXPECT_EQ(controlConnections().size(), 1);
    EXPECT_TRUE(waitFor([&] { return pool.idleCount() == 0; }));
    EXPECT_TRUE(waitFor([&] { return controlConnections().isEmpty(); }));
}

} // namespace
} // namespace velkor::native::test
