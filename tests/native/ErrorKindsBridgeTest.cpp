/*
 * Runs calls that must fail through the real library and checks the ErrorKind that reaches the
 * app's side. The fixture starts the library, then sshd and vsftpd, for each test, and skips the
 * test when a server can't start. One table covers failures that a call returns as its own result.
 * The other tests cover a command cancelled by closing its session and a failure that arrives
 * inside a stream's done event.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include <QTemporaryDir>

#include "native/NativeError.h"
#include "native/NativeLib.h"
#include "native/SshAuth.h"
#include "peers/SshdPeer.h"
#include "peers/VsftpdPeer.h"
#include "support/TestSupport.h"

// Failures of the real library reach the app with their kind, through NativeLib and NativeApi,
// against sshd and vsftpd on loopback: the app decides on the kind, the text stays for display.

namespace velkor::test {
namespace {

// A loopback port that nothing listens on: bound, never listening, so a connect is refused.
class RefusingPort
{
public:
    RefusingPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed sin_port asks the kernel for a free port; getsockname below reads back the
        // one it chose.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    // The socket stays open for the object's whole life, which keeps the port taken so that no
    // other program starts listening on it meanwhile.
    ~RefusingPort() { ::close(m_fd); }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

// Gives words for the failure output instead of a bare number. The switch has no default, so the
// compiler can warn about a kind that is added but not named here.
const char* kindName(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::Cancelled:
        return "cancelled";
    case ErrorKind::HostKey:
        return "host key";
    case ErrorKind::Auth:
        return "auth";
    case ErrorKind::Network:
        return "network";
    case ErrorKind::Protocol:
        return "protocol";
    case ErrorKind::Io:
        return "io";
    case ErrorKind::Format:
        return "format";
    case ErrorKind::State:
        return "state";
    case ErrorKind::Crypto:
        return "crypto";
    }
    return "?";
}

// Drops the value type, so that calls with different replies fit the one function type in the case
// table. No value means the call succeeded.
template<typename T> std::optional<Error> failureOf(const Result<T>& r)
{
    if (r)
        return std::nullopt;
    return r.error();
}

class ErrorKindsThroughTheBridge : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto r = lib.init();
        ASSERT_TRUE(r) << r.error().message.toStdString();
        // start() returns an empty text on success and otherwise the reason, which becomes the
        // skip message.
        if (const QString why = sshd.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        if (const QString why = vsftpd.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }
    // With trusted false the known host list stays empty, so the server's key is unknown rather
    // than different from a stored one.
    QString sshAuth(bool trusted = true, const QString& password = SshdPeer::userPassword()) const
    {
        KnownHostList known;
        if (trusted)
            known.append({sshd.hostKeyId(), sshd.hostKeyFingerprint()});
        return packSshAuth(known, password, std::nullopt);
    }
    Result<wire::FtpListingReply> ftpList(quint16 port, const QString& password)
    {
        return await(lib.api().ftpList(host, port, user, password, QStringLiteral("."), false, false, false,
                                       QString(), QStringLiteral("passive"), false));
    }

    NativeLib lib;
    SshdPeer sshd;
    VsftpdPeer vsftpd;
    RefusingPort refusing;
    const QString host = QStringLiteral("127.0.0.1");
    const QString user = SshdPeer::userName();
};

TEST_F(ErrorKindsThroughTheBridge, EachFailureCarriesItsKindAndKeepsItsText)
{
    struct Case
    {
        const char* name;
        std::function<std::optional<Error>()> run;
        ErrorKind kind;
        QString text; // the whole text when given, else only the kind is checked
    };
    // The message quotes the address as it was dialled, so the literal here must stay equal to
    // host.
    const QString refused = QStringLiteral("127.0.0.1:%1").arg(refusing.port());
    const Case cases[] = {
        {"refused SSH port",
         [&] {
             return failureOf(
                 await(lib.api().sftpList(host, refusing.port(), user, sshAuth(), QStringLiteral("/"))));
         },
         ErrorKind::Network, QStringLiteral("Could not connect to %1: Connection refused").arg(refused)},
        {"unknown SSH host",
         [&] {
             // Names under .invalid are reserved never to resolve, so this fails in the name
             // lookup and never reaches port 22.
             return failureOf(await(lib.api().sftpList(QStringLiteral("no-such-host.invalid"), 22, user,
                                                       sshAuth(), QStringLiteral("/"))));
         },
         ErrorKind::Network,
         {}},
        {"wrong password against sshd",
         [&] {
             // The host key is trusted here, so the login gets as far as the password.
             return failureOf(await(lib.api().sftpList(
                 host, sshd.port(), user, sshAuth(true, QStringLiteral("wrong")), QStringLiteral("/"))));
         },
         ErrorKind::Auth,
         {}},
        {"untrusted host key",
         [&] {
             // The password is right this time; the empty known host list alone causes the
             // failure.
             return failureOf(
                 await(lib.api().sftpList(host, sshd.port(), user, sshAuth(false), QStringLiteral("/"))));
         },
         ErrorKind::HostKey,
         {}},
        {"SFTP file that is not there",
         [&] {
             return failureOf(await(lib.api().sftpReadFile(host, sshd.port(), user, sshAuth(),
                                                           QStringLiteral("/no/such/file"))));
         },
         ErrorKind::Protocol,
         {}},
        {"refused FTP port",
         [&] { return failureOf(ftpList(refusing.port(), SshdPeer::userPassword())); },
         ErrorKind::Network,
         {}},
        {"wrong FTP password",
         [&] { return failureOf(ftpList(vsftpd.port(), QStringLiteral("wrong"))); },
         ErrorKind::Auth,
         {}},
        {"FTP file that is not there",
         [&] {
             return failureOf(await(lib.api().ftpReadFile(host, vsftpd.port(), user, SshdPeer::userPassword(),
                                                          QStringLiteral("no-such-file"), false, false, false,
                                                          QString(), QStringLiteral("passive"), false)));
         },
         ErrorKind::Protocol,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Error> error = c.run();
        // A case that succeeds stops the whole test here, because error is dereferenced below.
        ASSERT_TRUE(error.has_value());
        // One side is a std::string so that the names are compared by content and not as pointers.
        EXPECT_EQ(kindName(error->kind), std::string(kindName(c.kind))) << error->message.toStdString();
        // The library's own message, with no wrapper around it.
        EXPECT_FALSE(error->message.isEmpty());
        EXPECT_FALSE(error->message.contains(QStringLiteral("NativeError("))) << error->message.toStdString();
        if (!c.text.isEmpty()) {
            EXPECT_EQ(error->message, c.text);
        }
    }
}

TEST_F(ErrorKindsThroughTheBridge, ClosingADockerSessionCancelsItsRunningCommand)
{
    const QString id = QStringLiteral("kinds-docker");
    const auto opened = await(lib.api().dockerOpen(id, host, sshd.port(), user, sshAuth(), false));
    ASSERT_TRUE(opened) << opened.error().message.toStdString();
    // Not awaited yet: the session must be closed while the command is still outstanding. Thirty
    // seconds leaves ample time for the close to come first.
    auto running = lib.api().dockerExec(id, QStringLiteral("sleep 30"));
    const auto closed = await(lib.api().dockerClose(id));
    EXPECT_TRUE(closed) << closed.error().message.toStdString();
    // The close itself succeeds; the cancellation shows in the command's own result.
    const auto result = await(std::move(running));
    ASSERT_FALSE(result);
    EXPECT_EQ(kindName(result.error().kind), std::string(kindName(ErrorKind::Cancelled)))
        << result.error().message.toStdString();
}

TEST_F(ErrorKindsThroughTheBridge, AMissingLocalFileFailsItsUploadAsIo)
{
    QTemporaryDir local;
    const QString missing = local.filePath(QStringLiteral("not-there.bin"));
    auto stream = await(lib.api().ftpUpload(host, vsftpd.port(), user, SshdPeer::userPassword(), {missing},
                                            {QStringLiteral("up.bin")}, false, false, false, QString(),
                                            QStringLiteral("passive"), false));
    // A missing local file doesn't fail the call: the stream opens, and the failure comes later in
    // its done event.
    ASSERT_TRUE(stream) << stream.error().message.toStdString();
    std::optional<wire::TransferProgressEvent> done;
    // Set by the error and the end callback alike, so the wait ends either way; a stream that
    // closes without a done event then fails on the check of done.
    bool closed = false;
    (*stream)->listen(
        [&](const wire::TransferProgressEvent& e) {
            if (e.done)
                done = e;
        },
        [&](const Error&) { closed = true; }, [&] { closed = true; });
    ASSERT_TRUE(waitUntil([&] { return closed; }, 30000));
    ASSERT_TRUE(done.has_value());
    EXPECT_FALSE(done->success);
    ASSERT_TRUE(done->error.has_value());
    EXPECT_TRUE(done->error->startsWith(QStringLiteral("Cannot read local file ")))
        << done->error->toStdString();
    EXPECT_EQ(kindName(nativeErrorKind(done->errorKind)), std::string(kindName(ErrorKind::Io)));
}

} // namespace
} // namespace velkor::test
