/*
 * Checks how SftpSessionPool lends SFTP sessions, keeps them for the next use and gives them up. A
 * test takes a Lease for a target, works through it and lets it go out of scope; at that moment
 * the session returns to the pool or is dropped, which is why the inner blocks matter. The pool's
 * side is read from reused and idleCount, the server's side from the sshd processes below the
 * listener. Comparing both shows whether a lent session really spared a login and whether a closed
 * one really ended its connection.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "peers/PeerProcess.h"
#include "peers/SshdPeer.h"
#include "sftp/SftpSessionPool.h"
#include "ssh/SshTestSupport.h"
#include "velkor_native/TransferTestSupport.h"

namespace velkor::native::test {
namespace {

using velkor::test::SshdPeer;

// A pool of its own per test (not the library's), against sshd with internal-sftp.
class SftpPoolOnSshd : public testing::Test
{
protected:
    // The file has to exist before the chown, or it would stay with the test process's user. A
    // skip or a failed ASSERT in here keeps the test body from running.
    void SetUp() override
    {
        if (const QString why = m_peer.start(); !why.isEmpty())
            GTEST_SKIP() << str(why);
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther);
        ASSERT_TRUE(writeLocal(QDir(m_dir.path()).filePath(QStringLiteral("a.bin")), patterned(300000)));
        velkor::test::runProgram(QStringLiteral("chown"),
                                 {QStringLiteral("-R"), SshdPeer::userName(), m_dir.path()});
    }
    std::string folder() const { return str(m_dir.path()); }
    std::string file() const { return folder() + "/a.bin"; }
    // The sshd processes serving connections (the listener's descendants).
    qsizetype serving() const { return velkor::test::descendantsOf(m_peer.pid()).size(); }
    // Those that were not there before: the connections made since.
    QList<qint64> connectionOf(const QList<qint64>& before) const
    {
        QList<qint64> now = velkor::test::descendantsOf(m_peer.pid());
        for (qint64 p : before)
            now.removeAll(p);
        return now;
    }
    // Asks before it sleeps, so a condition that already holds costs no wait. A false result means
    // 20 s passed, and callers have to check it.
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

    SshdPeer m_peer;
    QTemporaryDir m_dir;
};

TEST_F(SftpPoolOnSshd, OperationsOnOneTargetShareOneLoginAndAnotherTargetGetsItsOwn)
{
    SftpSessionPool pool;
    const SshTarget target = velkor::test::sshTarget(m_peer);
    {
        SftpSessionPool::Lease s = pool.take(target);
        EXPECT_FALSE(s.reused());
        ASSERT_TRUE(s->list(folder()));
    }
    // The lease ended with the block above, and its session now waits in the pool.
    ASSERT_EQ(pool.idleCount(), 1u);
    // Counted after the first operation, so the shared connection is already part of the number.
    const qsizetype connected = serving();
    for (int i = 0; i < 20; ++i) {
        SftpSessionPool::Lease s = pool.take(target);
        EXPECT_TRUE(s.reused()) << i;
        ASSERT_TRUE(s->stat(file())) << i;
        ASSERT_TRUE(s->readFile(file())) << i;
    }
    EXPECT_EQ(serving(), connected) << "no new connection for later operations";
    EXPECT_EQ(pool.idleCount(), 1u);

    // Other credentials (here: trusting no key) never get that session.
    SshTarget other = velkor::test::sshTarget(m_peer, {}, false);
    // take hands out a lease even for a target that cannot log in; the refusal shows at the first
    // operation.
    SftpSessionPool::Lease s = pool.take(other);
    EXPECT_FALSE(s.reused());
    Outcome<std::vector<RemoteEntry>> refused = s->list(folder());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.kind(), ErrorKind::HostKey);

    // Two at once: each its own session, both kept.
    {
        // One idle session exists and two are wanted, so the pool has to add a second. Comparing
        // the addresses behind the leases shows that they do not share one.
        SftpSessionPool::Lease a = pool.take(target);
        SftpSessionPool::Lease b = pool.take(target);
        EXPECT_NE(&*a, &*b);
        ASSERT_TRUE(a->stat(file()));
        ASSERT_TRUE(b->stat(file()));
    }
    // Both leases for target have come back. The refused session for the other target is still
    // held by s and does not count.
    EXPECT_EQ(pool.idleCount(), 2u);
}

TEST_F(SftpPoolOnSshd, ManySmallReadsOnOneSessionLeaveNoAnswerBehind)
{
    // Small files end long before the requests in flight do: every answer is still taken, or a
    // session lent for thousands of files would drag a growing queue along.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(
            writeLocal(QDir(m_dir.path()).filePath(QStringLiteral("s%1").arg(i)), patterned(1 + i * 997)));
    velkor::test::runProgram(QStringLiteral("chown"),
                             {QStringLiteral("-R"), SshdPeer::userName(), m_dir.path()});
    SftpSessionPool pool;
    const SshTarget target = velkor::test::sshTarget(m_peer);
    for (int i = 0; i < 30; ++i) {
        SftpSessionPool::Lease s = pool.take(target);
        // The lease ends with each round, so the first round alone logs in.
        EXPECT_EQ(s.reused(), i > 0) << i;
        const std::string path = folder() + "/s" + std::to_string(i);
        Outcome<std::string> data = s->readFile(path);
        ASSERT_TRUE(data) << data.error();
        EXPECT_EQ(data->size(), static_cast<size_t>(1 + i * 997));
        int chunks = 0;
        s->readChunks(path, 0, 4096, [&](const DownloadChunk& c) {
            chunks += c.done ? 0 : 1;
            return true;
        });
        // The size divided by 4096, rounded up: for i = 5 the file has 4986 bytes, and (4986 +
        // 4095) / 4096 gives 2 chunks. The done event is not counted.
        EXPECT_EQ(chunks, (1 + i * 997 + 4095) / 4096) << i;
        EXPECT_EQ(s->unreadAnswers(), 0u) << i;
    }
}

TEST_F(SftpPoolOnSshd, ASessionTheServerDroppedIsReplacedWhenTaken)
{
    SftpSessionPool pool;
    const SshTarget target = velkor::test::sshTarget(m_peer);
    const QList<qint64> before = velkor::test::descendantsOf(m_peer.pid());
    {
        SftpSessionPool::Lease s = pool.take(target);
        ASSERT_TRUE(s->list(folder()));
    }
    const QList<qint64> mine = connectionOf(before);
    ASSERT_FALSE(mine.isEmpty());
    velkor::test::killProcesses(mine);
    // Killing is not instant. Taking a session while the old processes still live could meet a
    // connection that has not ended yet.
    ASSERT_TRUE(waitFor([&] { return connectionOf(before).isEmpty(); }));
    SftpSessionPool::Lease s = pool.take(target);
    EXPECT_FALSE(s.reused()) << "the dropped session is found out before it is lent";
    Outcome<std::string> data = s->readFile(file());
    ASSERT_TRUE(data) << data.error();
    EXPECT_EQ(data->size(), 300000u);
}

TEST_F(SftpPoolOnSshd, OnlyCleanlyEndedSessionsComeBack)
{
    SftpSessionPool pool;
    const SshTarget target = velkor::test::sshTarget(m_peer);
    {
        // A download its listener left half way.
        SftpSessionPool::Lease s = pool.take(target);
        int events = 0;
        // The listener refuses at its second event. 300000 bytes in chunks of 65536 make 5, so
        // most of the file is still unread and the session is not taken back.
        s->readChunks(file(), 0, 65536, [&](const DownloadChunk&) { return ++events < 2; });
    }
    EXPECT_EQ(pool.idleCount(), 0u);
    {
        // A failed open (an untrusted key) keeps nothing.
        SftpSessionPool::Lease s = pool.take(velkor::test::sshTarget(m_peer, {}, false));
        EXPECT_FALSE(s->open());
    }
    EXPECT_EQ(pool.idleCount(), 0u);
    {
        // A file that is not there is a clean answer: the session stays good.
        SftpSessionPool::Lease s = pool.take(target);
        // An error reply alone does not cost the session its place; what counts is that the
        // exchange was completed.
        EXPECT_FALSE(s->stat(folder() + "/missing"));
    }
    EXPECT_EQ(pool.idleCount(), 1u);
    SftpSessionPool::Lease s = pool.take(target);
    EXPECT_TRUE(s.reused());
    EXPECT_TRUE(s->stat(file()));
}

TEST_F(SftpPoolOnSshd, AnIdleSessionIsClosedAndItsConnectionEnds)
{
    // Sets the idle limit to 200 ms so that the test need not wait for the default one.
    SftpSessionPool pool(std::chrono::milliseconds(200));
    const QList<qint64> before = velkor::test::descendantsOf(m_peer.pid());
    {
        SftpSessionPool::Lease s = pool.take(velkor::test::sshTarget(m_peer));
        ASSERT_TRUE(s->list(folder()));
    }
    const QList<qint64> mine = connectionOf(before);
    ASSERT_FALSE(mine.isEmpty());
    // No further take happens, so the pool must close the session by itself. The wait after this
    // one is needed too: an empty pool does not yet show that the server's processes have ended.
    EXPECT_TRUE(waitFor([&] { return pool.idleCount() == 0; }));
    EXPECT_TRUE(waitFor([&] { return connectionOf(before).isEmpty(); }))
        << "the server saw the connection close";
}

} // namespace
} // namespace velkor::native::test
