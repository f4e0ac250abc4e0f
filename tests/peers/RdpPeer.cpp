/*
 * Runs FreeRDP's shadow server on a virtual display of its own. The first start() creates the
 * display, the SAM file with the test user and the port; later ones reuse them, so a restart
 * changes neither address nor login. stop() ends only the server, while programs from launch() run
 * on until the peer is destroyed.
 */
#include "peers/RdpPeer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace velkor::test {
namespace {

QString configFolder(const QTemporaryDir& dir)
{
    return dir.filePath(QStringLiteral("config"));
}

QString certificatePath(const QTemporaryDir& dir)
{
    return configFolder(dir) + QStringLiteral("/freerdp/shadow/shadow.crt");
}

} // namespace

RdpPeer::RdpPeer() : RdpPeer(Options{}) {}

RdpPeer::RdpPeer(Options options) : m_options(options), m_display(options.width, options.height) {}

RdpPeer::~RdpPeer()
{
    // The programs are clients of the display, so they end first; m_display goes after this body.
    m_programs.clear();
    stop();
}

// The reference stays valid as more programs are added, since the vector holds pointers. It is
// returned even when the start failed, which only a warning reports.
PeerProcess& RdpPeer::launch(const QString& program, const QStringList& args)
{
    auto& p = m_programs.emplace_back(std::make_unique<PeerProcess>());
    // The count already includes this program, so an xterm launched second logs to xterm2.log and
    // no two share a log.
    const QString log =
        QFileInfo(program).fileName() + QString::number(m_programs.size()) + QStringLiteral(".log");
    if (!m_display.run(*p, program, args, log))
        qWarning("could not start %s on the RDP peer's display", qPrintable(program));
    return *p;
}

QString RdpPeer::start()
{
    const QString shadow = QStandardPaths::findExecutable(QStringLiteral("freerdp-shadow-cli"));
    if (shadow.isEmpty())
        return QStringLiteral("freerdp-shadow-cli is not installed");
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder");
    if (m_display.name().isEmpty()) {
        if (QString why = m_display.start(); !why.isEmpty())
            return why;
    }
    const QString sam = m_dir.filePath(QStringLiteral("sam"));
    if (!QFile::exists(sam)) {
        QByteArray hash;
        // The tool prints the SAM entry, which becomes the file's content; on failure the same
        // buffer holds its message.
        if (runProgram(QStringLiteral("winpr-hash"),
                       {QStringLiteral("-u"), userName(), QStringLiteral("-p"), userPassword(),
                        QStringLiteral("-f"), QStringLiteral("sam")},
                       &hash) != 0)
            return QStringLiteral("winpr-hash failed: ") + QString::fromUtf8(hash);
        QFile f(sam);
        if (!f.open(QIODevice::WriteOnly) || f.write(hash) != hash.size())
            return QStringLiteral("could not write the SAM file");
    }
    // Chosen once, so that clients find a restarted server at the same port.
    if (m_port == 0)
        m_port = freeLocalPort();
    // HOME and XDG_CONFIG_HOME keep the server's certificate in our folder, one per peer.
    const QStringList env =
        m_display.env() + QStringList{QStringLiteral("HOME=") + m_dir.path(),
                                      QStringLiteral("XDG_CONFIG_HOME=") + configFolder(m_dir)};
    if (!m_server.start(shadow,
                        {QStringLiteral("/port:%1").arg(m_port), QStringLiteral("/bind-address:127.0.0.1"),
                         QStringLiteral("+auth"), QStringLiteral("/sec:nla"),
                         QStringLiteral("/sam-file:") + sam},
                        m_dir.filePath(QStringLiteral("shadow.log")), env))
        return QStringLiteral("freerdp-shadow-cli did not start");
    // A started process is not yet listening.
    if (!waitForPort(m_port, 15000))
        return QStringLiteral("freerdp-shadow-cli did not listen: ") + QString::fromUtf8(log());
    return {};
}

void RdpPeer::stop()
{
    m_server.stop();
}

// The server makes a new certificate when it finds none, so both files must be gone before
// start().
QString RdpPeer::replaceCertificate()
{
    stop();
    QFile::remove(certificatePath(m_dir));
    QFile::remove(configFolder(m_dir) + QStringLiteral("/freerdp/shadow/shadow.key"));
    return start();
}

// Empty while there is no readable certificate file. The file is taken to hold a single PEM
// certificate: without its marker lines, the joined Base64 decodes to the DER bytes.
QString RdpPeer::certificateFingerprint() const
{
    QFile f(certificatePath(m_dir));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray base64;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.startsWith("-----"))
            base64 += line.trimmed();
    }
    const QByteArray der = QByteArray::fromBase64(base64);
    // The 32 hash bytes take 44 Base64 characters, 43 without the padding.
    QByteArray b64 =
        QCryptographicHash::hash(der, QCryptographicHash::Sha256).toBase64(QByteArray::OmitTrailingEquals);
    return QStringLiteral("SHA256:") + QString::fromLatin1(b64);
}

} // namespace velkor::test
