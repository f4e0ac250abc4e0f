/*
 * Runs an Xvfb server, reads the display number it chose from its output and hands that number to
 * programs through DISPLAY. start() must succeed before run(), because the environment is built
 * from the name it stores.
 */
#include "peers/XvfbDisplay.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace velkor::test {

XvfbDisplay::XvfbDisplay(int width, int height) : m_width(width), m_height(height) {}

XvfbDisplay::~XvfbDisplay()
{
    stop();
}

QString XvfbDisplay::start()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return QStringLiteral("Xvfb is not installed");
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder");
    // -displayfd 1: Xvfb takes the first free display and writes its number to its output. Two
    // servers started at once may pick the same one, and the later one ends: it starts again.
    const QString log = m_dir.filePath(QStringLiteral("xvfb.log"));
    QString why;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The old log goes first, so that a number from an ended server is not taken for the new
        // one's.
        QFile::remove(log);
        if (!m_process.start(xvfb,
                             {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(m_width).arg(m_height),
                              QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")},
                             log))
            return QStringLiteral("Xvfb did not start");
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired() && m_process.running()) {
            // Messages in the same log fail the conversion to a number and are passed over; a line
            // "99" becomes the name ":99".
            for (const QByteArray& line : m_process.output().split('\n')) {
                bool ok = false;
                const int n = line.trimmed().toInt(&ok);
                if (ok && n >= 0) {
                    m_name = QStringLiteral(":%1").arg(n);
                    return {};
                }
            }
            QThread::msleep(20);
        }
        why = QStringLiteral("Xvfb gave no display: ") + QString::fromUtf8(m_process.output());
        // Only a server that ended is started again. One still running has used up its 15 seconds
        // without giving a number, so the loop stops with that reason.
        if (m_process.running())
            break;
    }
    return why;
}

void XvfbDisplay::stop()
{
    m_process.stop();
}

bool XvfbDisplay::run(PeerProcess& process, const QString& program, const QStringList& args,
                      const QString& logName) const
{
    return process.start(program, args, m_dir.filePath(logName), env());
}

} // namespace velkor::test
