/*
 * Serves the system's login program through busybox's telnetd, using the account that SshdPeer
 * sets up. start() checks the programs, writes the banner file, picks a port, launches telnetd and
 * waits until it listens. Inside a network namespace the port cannot be tried from here, so
 * listensInside() asks ss within that namespace.
 */
#include "peers/TelnetdPeer.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include "peers/SshdPeer.h"

namespace velkor::test {

TelnetdPeer::~TelnetdPeer()
{
    stop();
}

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
    // Picked anew on every start, so read port() again after a restart.
    m_port = freeLocalPort();
    // -K: the connection closes when the login session ends.
    QStringList args = {QStringLiteral("telnetd"),
                        QStringLiteral("-F"),
                        QStringLiteral("-K"),
                        QStringLiteral("-p"),
                        QString::number(m_port),
                        QStringLiteral("-b"),
                        m_options.listenAddress,
                        QStringLiteral("-l"),
                        login,
                        QStringLiteral("-f"),
                        issue};
    QString program = busybox;
    if (!m_options.netns.isEmpty()) {
        // busybox chooses its applet by the first argument, so "telnetd" has to stay directly
        // behind the busybox path: "ip netns exec NAME busybox telnetd -F ...".
        args = QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_options.netns, busybox} + args;
        program = QStringLiteral("ip");
    }
    if (!m_process.start(program, args, m_dir.filePath(QStringLiteral("telnetd.log"))))
        return QStringLiteral("telnetd did not start");
    // Up to 200 checks with 50 ms pauses give telnetd at least 10 seconds. The loop can end by
    // success or by running out of checks, so one more check decides which it was.
    if (!m_options.netns.isEmpty()) {
        // Its port is not reachable from here: ask the namespace whether it listens.
        for (int i = 0; i < 200 && !listensInside(); ++i)
            QThread::msleep(50);
        if (!listensInside())
            return QStringLiteral("telnetd did not listen: ") + QString::fromUtf8(log());
        return {};
    }
    if (!waitForPort(m_port))
        return QStringLiteral("telnetd did not listen: ") + QString::fromUtf8(log());
    return {};
}

// The filter leaves just listening TCP sockets on our port and -H drops the header line, so any
// output means telnetd listens. The exit code is not enough, since ss also returns 0 when nothing
// matches.
bool TelnetdPeer::listensInside() const
{
    QByteArray out;
    const int code =
        runProgram(QStringLiteral("ip"),
                   {QStringLiteral("netns"), QStringLiteral("exec"), m_options.netns, QStringLiteral("ss"),
                    QStringLiteral("-Hltn"), QStringLiteral("sport = :%1").arg(m_port)},
                   &out, {}, 5000);
    return code == 0 && !out.trimmed().isEmpty();
}

void TelnetdPeer::stop()
{
    m_process.stop();
}

} // namespace velkor::test
