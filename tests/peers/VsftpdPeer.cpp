/*
 * Runs vsftpd with a generated config, serving a folder inside a temporary directory to the
 * account that SshdPeer sets up. start() prepares the folders, makes a certificate if TLS is
 * wanted, writes the config, launches the server and waits for its port, from within the network
 * namespace if one is set. Files come in through addFile(), which passes ownership to the login
 * user. Stopping also ends the processes that serve open connections.
 */
#include "peers/VsftpdPeer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include "peers/SshdPeer.h"

namespace velkor::test {
namespace {

QString vsftpdPath()
{
    const QString p = QStringLiteral("/usr/sbin/vsftpd");
    return QFileInfo::exists(p) ? p : QStandardPaths::findExecutable(QStringLiteral("vsftpd"));
}

} // namespace

VsftpdPeer::VsftpdPeer() : VsftpdPeer(Options{}) {}

VsftpdPeer::VsftpdPeer(Options options) : m_options(std::move(options))
{
    // The test user must reach its login folder below ours.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ExeGroup | QFile::ExeOther | QFile::ReadGroup |
                                            QFile::ReadOther);
}

VsftpdPeer::~VsftpdPeer()
{
    stop();
}

QString VsftpdPeer::rootPath() const
{
    return m_dir.filePath(QStringLiteral("root"));
}

// Joins what the process printed with the protocol log that vsftpd writes to its own file. Before
// that file exists, just the printed part is returned.
QByteArray VsftpdPeer::log() const
{
    QFile f(m_dir.filePath(QStringLiteral("vsftpd.log")));
    return m_process.output() + (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
}

// The peer creates files under its own account, so ownership has to be passed on before the login
// user can change or delete them. It covers the whole tree, including folders made on the way to a
// new file.
void VsftpdPeer::handOver() const
{
    runProgram(QStringLiteral("chown"), {QStringLiteral("-R"), SshdPeer::userName(), rootPath()});
}

// Creates missing parent folders, so "a/b.txt" works without a separate step, and replaces an
// existing file. Returns the full path, or an empty string if the content could not be written
// whole.
QString VsftpdPeer::addFile(const QString& relativePath, const QByteArray& content) const
{
    const QString path = QDir(rootPath()).filePath(relativePath);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        return {};
    f.close();
    handOver();
    return path;
}

QString VsftpdPeer::start()
{
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder");
    const QString vsftpd = vsftpdPath();
    if (vsftpd.isEmpty())
        return QStringLiteral("vsftpd is not installed");
    if (QString why = SshdPeer::ensureTestUser(); !why.isEmpty())
        return why;
    const QDir dir(m_dir.path());
    // vsftpd insists on an empty folder, not writable by anyone, to drop privileges into.
    const QString empty = dir.filePath(QStringLiteral("empty"));
    dir.mkpath(QStringLiteral("empty"));
    QFile::setPermissions(empty, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                     QFile::ReadOther | QFile::ExeOther);
    dir.mkpath(QStringLiteral("root"));
    handOver();
    // Made once per peer, so clients that trust its authority can still connect after a restart.
    if (m_options.tls != Tls::None && m_certificate.caFile.isEmpty()) {
        if (QString why = m_certificate.make(m_dir.path(), certificateName()); !why.isEmpty())
            return why;
    }
    // A restart keeps the port, so clients can come back to the same address.
    if (m_port == 0)
        m_port = freeLocalPort();
    QString cfg;
    cfg += QStringLiteral("listen=YES\nbackground=NO\nlisten_address=%2\nlisten_port=%1\n")
               .arg(m_port)
               .arg(m_options.listenAddress);
    cfg += QStringLiteral("anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\n");
    cfg += QStringLiteral("local_root=%1\nsecure_chroot_dir=%2\n").arg(rootPath(), empty);
    cfg += QStringLiteral("pam_service_name=vsftpd\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n");
    cfg += QStringLiteral("port_enable=YES\nconnect_from_port_20=NO\npasv_enable=YES\n");
    cfg += QStringLiteral("max_clients=64\nmax_per_ip=64\n");
    // log_ftp_protocol records the commands and replies, and log() reads this same file name.
    cfg += QStringLiteral("xferlog_enable=NO\nlog_ftp_protocol=YES\nvsftpd_log_file=%1\n")
               .arg(dir.filePath(QStringLiteral("vsftpd.log")));
    // With either TLS mode, logins and data connections without encryption are refused.
    if (m_options.tls != Tls::None) {
        cfg += QStringLiteral("ssl_enable=YES\nrsa_cert_file=%1\nrsa_private_key_file=%2\n")
                   .arg(m_certificate.certFile, m_certificate.keyFile);
        // vsftpd's own default cipher list names ciphers OpenSSL 3 no longer offers.
        cfg += QStringLiteral("ssl_ciphers=HIGH\nforce_local_logins_ssl=YES\nforce_local_data_ssl=YES\n");
        // The TLS handshake then starts as soon as a client connects; otherwise the client asks
        // for it with AUTH on a plain connection.
        if (m_options.tls == Tls::Implicit)
            cfg += QStringLiteral("implicit_ssl=YES\n");
    }
    cfg += m_options.extraConfig;
    if (!cfg.endsWith(QLatin1Char('\n')))
        cfg += QLatin1Char('\n');
    const QString cfgPath = dir.filePath(QStringLiteral("vsftpd.conf"));
    QFile f(cfgPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(cfg.toUtf8()) < 0)
        return QStringLiteral("could not write vsftpd.conf");
    f.close();
    // vsftpd refuses a config file that others can write.
    QFile::setPermissions(cfgPath, QFile::ReadOwner | QFile::WriteOwner);
    if (!m_options.netns.isEmpty()) {
        if (!m_process.start(
                QStringLiteral("ip"),
                {QStringLiteral("netns"), QStringLiteral("exec"), m_options.netns, vsftpd, cfgPath},
                dir.filePath(QStringLiteral("vsftpd.out"))))
            return QStringLiteral("vsftpd did not start");
        // Its port is not reachable from here: ask the namespace whether it listens.
        const QStringList ss = {QStringLiteral("netns"), QStringLiteral("exec"), m_options.netns,
                                QStringLiteral("ss"), QStringLiteral("-Hltn")};
        // Waits at least 10 seconds in all: 200 rounds with a pause of 50 ms each.
        for (int i = 0; i < 200; ++i) {
            QByteArray out;
            runProgram(QStringLiteral("ip"), ss, &out);
            // ss lists every listening TCP socket in the namespace here, so the text must match
            // one port exactly. The colon and the trailing space see to that: ":212 " does not
            // match a socket on port 2121.
            if (out.contains(QStringLiteral(":%1 ").arg(m_port).toLatin1()))
                return {};
            QThread::msleep(50);
        }
        return QStringLiteral("vsftpd did not listen: ") + QString::fromUtf8(log());
    }
    if (!m_process.start(vsftpd, {cfgPath}, dir.filePath(QStringLiteral("vsftpd.out"))))
        return QStringLiteral("vsftpd did not start");
    if (!waitForPort(m_port))
        return QStringLiteral("vsftpd did not listen: ") + QString::fromUtf8(log());
    return {};
}

void VsftpdPeer::stop()
{
    // vsftpd serves each connection in processes of its own, which outlive the listener; a test
    // that stops the server means its connections too.
    const QList<qint64> sessions = descendantsOf(m_process.pid());
    // The session list has to be taken before this: once the listener is gone, its children get
    // another parent and can no longer be found from its pid.
    m_process.stop();
    killProcesses(sessions);
}

} // namespace velkor::test
