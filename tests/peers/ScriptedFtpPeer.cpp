/*
 * Starts a Python FTP server as a child process and hands it everything on the command line: port,
 * served folder, login, mode and the path of a canned listing. start() first checks that the
 * interpreter and pyftpdlib are there, then writes the listing, launches the script and waits for
 * its port. Each failure comes back as a text, and an empty string means the server is up.
 */
#include "peers/ScriptedFtpPeer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velkor::test {

ScriptedFtpPeer::ScriptedFtpPeer(Mode mode, QByteArray listing) : m_mode(mode), m_listing(std::move(listing))
{}

// Ends the server while m_dir still exists; the temporary folder goes when the members are
// destroyed after this body.
ScriptedFtpPeer::~ScriptedFtpPeer()
{
    stop();
}

QString ScriptedFtpPeer::rootPath() const
{
    return m_dir.filePath(QStringLiteral("root"));
}

QString ScriptedFtpPeer::start()
{
    // Debian's pyftpdlib belongs to the system interpreter, whatever python3 is first on PATH.
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo::exists(python))
        return QStringLiteral("python3 is not installed");
    if (runProgram(python, {QStringLiteral("-c"), QStringLiteral("import pyftpdlib")}) != 0)
        return QStringLiteral("python3-pyftpdlib is not installed");
    QDir(m_dir.path()).mkpath(QStringLiteral("root"));
    const QString listingPath = m_dir.filePath(QStringLiteral("listing.txt"));
    QFile listing(listingPath);
    if (!listing.open(QIODevice::WriteOnly) || listing.write(m_listing) < 0)
        return QStringLiteral("could not write the listing");
    // QFile buffers writes, so closing here puts the whole listing on disk before the server is
    // launched.
    listing.close();
    // Indexed by the Mode value, so the order must follow the enum: Mode::AbortStor is 2 and picks
    // "abort-stor". A new mode needs its word at the same position.
    static const char* const modes[] = {"plain", "odd-list", "abort-stor", "masquerade", "short-retr"};
    m_port = freeLocalPort();
    const QStringList args{QStringLiteral(VELKOR_TEST_PEERS_DIR "/scripted_ftp_server.py"),
                           QStringLiteral("--port"),
                           QString::number(m_port),
                           QStringLiteral("--root"),
                           rootPath(),
                           QStringLiteral("--user"),
                           userName(),
                           QStringLiteral("--password"),
                           userPassword(),
                           QStringLiteral("--mode"),
                           QLatin1String(modes[static_cast<int>(m_mode)]),
                           QStringLiteral("--listing"),
                           listingPath};
    if (!m_process.start(python, args, m_dir.filePath(QStringLiteral("server.log"))))
        return QStringLiteral("the scripted FTP server did not start");
    if (!waitForPort(m_port))
        return QStringLiteral("the scripted FTP server did not listen: ") + QString::fromUtf8(log());
    return {};
}

void ScriptedFtpPeer::stop()
{
    m_process.stop();
}

} // namespace velkor::test
