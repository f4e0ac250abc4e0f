/*
 * Runs a Node script as a child process on a free local port, to serve as the backend in tests.
 * start() returns an empty string on success and otherwise the reason, and it picks the port that
 * url() reports, so it has to come first.
 */
#include "peers/BackendPeer.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace velkor::test {

BackendPeer::~BackendPeer()
{
    stop();
}

QString BackendPeer::start()
{
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder");
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        return QStringLiteral("node is not installed (scripts/setup.sh)");
    const QString folder = QStringLiteral(VELKOR_TEST_PEERS_DIR "/backend");
    // Looks for one installed package before launching, so missing packages give a clear reason
    // instead of a long wait for the port.
    if (!QFileInfo::exists(folder + QStringLiteral("/node_modules/@surrealdb/node/package.json")))
        return QStringLiteral("the backend's packages are not installed (scripts/setup.sh runs npm ci in ") +
               folder + QLatin1Char(')');
    // Chosen before the launch because the script receives it as an argument.
    m_port = freeLocalPort();
    if (!m_process.start(
            node,
            {folder + QStringLiteral("/backend.mjs"), QString::number(m_port), adminEmail(), adminPassword()},
            m_dir.filePath(QStringLiteral("backend.log"))))
        return QStringLiteral("node did not start");
    // A started process may not be listening yet. On a timeout it is left to stop() or the
    // destructor, and the reason carries its log.
    if (!waitForPort(m_port, 30000))
        return QStringLiteral("the backend did not listen: ") + QString::fromUtf8(log());
    return {};
}

void BackendPeer::stop()
{
    m_process.stop();
}

QUrl BackendPeer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

} // namespace velkor::test
