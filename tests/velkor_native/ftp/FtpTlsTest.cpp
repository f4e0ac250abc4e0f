/*
 * Runs the FTP session over TLS and checks that the server's certificate decides whether a
 * connection comes about. The fixture starts vsftpd in the TLS form of the parameter, options()
 * puts the client into the same form, and trustingTestCa() names the authority to trust. The
 * accepting case supplies both the authority and the right name; the refusing cases each leave one
 * of them out.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "ftp/FtpSession.h"
#include "peers/VsftpdPeer.h"
#include "velkor_native/ftp/FtpTestSupport.h"

namespace velkor::native::test {
namespace {

using velkor::test::VsftpdPeer;

// Both FTPS forms: explicit (AUTH TLS on the plain port) and implicit (TLS from the first byte).
class FtpsOnVsftpd : public testing::TestWithParam<VsftpdPeer::Tls>
{
protected:
    // The TLS form belongs to the options the server is built with, so it is taken from the
    // parameter here, before SetUp() starts the server.
    FtpsOnVsftpd() : m_peer(VsftpdPeer::Options{GetParam(), {}}) {}
    void SetUp() override
    {
        if (const QString why = m_peer.start(); !why.isEmpty())
            GTEST_SKIP() << str(why);
    }

    // Just one of the two TLS flags ends up set, matching the server. With an empty tlsDomain the
    // certificate is checked against the host that is dialled, 127.0.0.1.
    FtpOptions options(std::string tlsDomain, bool insecure = false) const
    {
        FtpOptions o;
        o.explicitTls = GetParam() == VsftpdPeer::Tls::Explicit;
        o.implicitTls = GetParam() == VsftpdPeer::Tls::Implicit;
        o.allowInsecureTls = insecure;
        o.tlsDomain = std::move(tlsDomain);
        return o;
    }
    FtpLimits trustingTestCa() const
    {
        FtpLimits l;
        l.caFile = str(m_peer.caFile());
        return l;
    }

    VsftpdPeer m_peer;
};

TEST_P(FtpsOnVsftpd, VerifiesTheCertificateAgainstTheTlsDomain)
{
    m_peer.addFile(QStringLiteral("secret.txt"), "over tls");
    FtpSession s(vsftpdTarget(m_peer.port()), options(str(VsftpdPeer::certificateName())), trustingTestCa());
    auto entries = s.list(".");
    ASSERT_TRUE(entries) << entries.error();
    ASSERT_EQ(entries->size(), 1u);
    auto bytes = s.readFile("./secret.txt");
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(bytes.value(), "over tls");

    QTemporaryDir localDir;
    const QString p = localDir.filePath(QStringLiteral("up.bin"));
    ASSERT_TRUE(writeLocal(p, patterned(300000)));
    ProgressRecorder rec;
    s.upload({str(p)}, {"./up.bin"}, rec.sink());
    ASSERT_EQ(rec.doneEvents().size(), 1u);
    EXPECT_TRUE(rec.doneEvents()[0].success) << rec.doneEvents()[0].error.value_or("");
    EXPECT_TRUE(readLocal(QDir(m_peer.rootPath()).filePath(QStringLiteral("up.bin"))) == patterned(300000));

    const auto log = s.logLines();
    // Only the explicit form has this command: it starts plain and switches over, while the
    // implicit form is encrypted before the first command.
    if (GetParam() == VsftpdPeer::Tls::Explicit) {
        EXPECT_TRUE(hasLine(log, "> AUTH TLS"));
    }
    EXPECT_TRUE(hasLine(log, "> PROT P")) << "data connections are encrypted too";
    EXPECT_TRUE(hasLine(log, "> PASS ****"));
    EXPECT_FALSE(hasLine(log, str(velkor::test::SshdPeer::userPassword())));
}

TEST_P(FtpsOnVsftpd, RefusesUntrustedOrMisnamedCertificatesUnlessAllowed)
{
    // An authority the system does not know.
    FtpSession unknownCa(vsftpdTarget(m_peer.port()), options(str(VsftpdPeer::certificateName())));
    auto r1 = unknownCa.open();
    // The name is right in this case, so only the missing authority can be the cause.
    ASSERT_FALSE(r1);
    EXPECT_NE(r1.error().find("certificate"), std::string::npos) << r1.error();

    // A known authority, but the certificate is not for 127.0.0.1.
    FtpSession wrongName(vsftpdTarget(m_peer.port()), options(""), trustingTestCa());
    auto r2 = wrongName.open();
    ASSERT_FALSE(r2);
    EXPECT_NE(r2.error().find("127.0.0.1"), std::string::npos) << r2.error();

    // Only the host's explicit opt-in skips both checks.
    FtpSession insecure(vsftpdTarget(m_peer.port()), options("", true));
    // Neither an authority nor a name is given, and the listing also needs a data connection, so
    // the opt-in has to hold for that one too.
    auto r3 = insecure.list(".");
    EXPECT_TRUE(r3) << r3.error();
}

INSTANTIATE_TEST_SUITE_P(Tls, FtpsOnVsftpd,
                         testing::Values(VsftpdPeer::Tls::Explicit, VsftpdPeer::Tls::Implicit),
                         [](const testing::TestParamInfo<VsftpdPeer::Tls>& i) {
                             return std::string(i.param == VsftpdPeer::Tls::Explicit ? "Explicit"
                                                                                     : "Implicit");
                         });

TEST(FtpsPlainServer, ExplicitTlsAgainstAServerWithoutTlsFails)
{
    VsftpdPeer peer;
    if (const QString why = peer.start(); !why.isEmpty())
        GTEST_SKIP() << str(why);
    FtpOptions o;
    o.explicitTls = true;
    FtpSession s(vsftpdTarget(peer.port()), o);
    auto r = s.open();
    ASSERT_FALSE(r) << "never falls back to a plain login";
    // The login must wait until TLS stands; otherwise the password would already have crossed the
    // network in the clear when the failure is noticed.
    EXPECT_FALSE(hasLine(s.logLines(), "> PASS"));
}

} // namespace
} // namespace velkor::native::test
