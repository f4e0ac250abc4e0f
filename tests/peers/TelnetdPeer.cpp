#include "peers/TelnetdPeer.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "peers/SshdPeer.h"

namespace velkor::test {

TelnetdPeer::~TelnetdPeer() { stop(); }

QString TelnetdPeer::start()
{
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder");
    QString busybox = QStandardPaths::findExecutable(QStringLiteral("busybox"));
    if (busybox.isEmpty())
        return QStringLiteral("busybox is not installed");
    const QString login = QStringLiteral("/bin/login");
    if (!QFileInfo::exists(login))
        return QStringLiteral("no login program");
    if (QString why = SshdPeer::ensureTestUser(); !why.isEmpty())
        return why;
    const QString issue = m_dir.filePath(QStringLiteral("issue"));
    QFile f(issue);
    if (!f.open(QIODevice::WriteOnly) || f.write((issueText() + QLatin1Char('\n')).toUtf8()) < 0)
        return QStringLiteral("could not write the issue file");
    f.close();
    m_port = freeLocalPort();
    // -K: the connection closes when the login session ends.
    if (!m_process.start(busybox,
                         {QStringLiteral("telnetd"), QStringLiteral("-F"), QStringLiteral("-K"), QStringLiteral("-p"),
                          QString::number(m_port), QStringLiteral("-b"), QStringLiteral("127.0.0.1"), QStringLiteral("-l"),
                          login, QStringLiteral("-f"), issue},
                         m_dir.filePath(QStringLiteral("telnetd.log"))))
        return QStringLiteral("telnetd did not start");
    if (!waitForPort(m_port))
        return QStringLiteral("telnetd did not listen: ") + QString::fromUtf8(log());
    return {};
}

void TelnetdPeer::stop() { m_process.stop(); }

} // namespace velkor::test
