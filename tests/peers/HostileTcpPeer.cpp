/*
 * Runs a Python TCP server inside a WireGuard peer's network namespace and waits until its log
 * says that it listens. The peer is held by reference and asked for its namespace in start(), so
 * it must outlive this object.
 */
#include "peers/HostileTcpPeer.h"

#include <QThread>

#include "peers/WireGuardPeer.h"

namespace velkor::test {

HostileTcpPeer::HostileTcpPeer(const WireGuardPeer& peer) : m_peer(peer)
{
    m_address = peer.tunnelAddress().section(QLatin1Char('.'), 0, 2) + QStringLiteral(".50");
}

HostileTcpPeer::~HostileTcpPeer()
{
    m_server.stop();
}

QString HostileTcpPeer::start()
{
    // The namespace's name ends in the peer's own tag; the device's name holds it too.
    const QString device = QStringLiteral("vkh") + m_peer.netns().section(QLatin1Char('-'), -1).right(10);
    // "vkh" and at most ten characters make 13, within Linux's limit of 15 for a device name.
    if (!m_server.start(QStringLiteral("ip"),
                        {QStringLiteral("netns"), QStringLiteral("exec"), m_peer.netns(),
                         QStringLiteral("python3"),
                         QStringLiteral(VELKOR_TEST_PEERS_DIR "/hostile_tcp_server.py"), device, m_address},
                        m_dir.filePath(QStringLiteral("hostile.log"))))
        return QStringLiteral("the hostile TCP server did not start");
    // Python starts slowly on a busy machine.
    for (int i = 0; i < 1200 && !m_server.output().contains("listening") && m_server.running(); ++i)
        QThread::msleep(25);
    // The wait also ends when the server exits or after about 30 seconds.
    if (!m_server.output().contains("listening"))
        return QStringLiteral("the hostile TCP server did not listen: ") +
               QString::fromUtf8(m_server.output());
    return {};
}

} // namespace velkor::test
