/*
 * Builds a WireGuard server in a network namespace of its own by running the ip, wg and
 * wireguard-go programs, and can put a DNS responder and a second client beside it. The
 * constructor only reserves a subnet number and makes up names. start() then creates the
 * namespace, the link to it and the keys, and ends in startDevice(), which can run again after
 * stopDevice() because keys and addresses stay in the members and the key file. startDns() and
 * startReferenceClient() need a successful start() first. stop() clears up whatever was made, also
 * after a start that failed halfway.
 */
#include "peers/WireGuardPeer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

namespace velkor::test {
namespace {

// Used for the server, the client config and the reference client's endpoint, so the three agree.
// Peers can share the number because each listens inside its own namespace.
constexpr int kListenPort = 51820;

// Runs wg with input as its standard input, which is where pubkey reads the private key, and
// returns the trimmed output. An empty string means that wg failed.
QString keyFrom(const QStringList& args, const QByteArray& input = {})
{
    QByteArray out;
    if (runProgram(QStringLiteral("wg"), args, &out, input) != 0)
        return {};
    return QString::fromLatin1(out).trimmed();
}

int ip(const QStringList& args, QByteArray* out = nullptr)
{
    return runProgram(QStringLiteral("ip"), args, out);
}

// Namespaces of test processes that died before their clean-up (a crash, a kill): their servers
// are stopped and the namespaces removed, so that they do not pile up run after run.
void removeOrphans()
{
    QByteArray list;
    ip({QStringLiteral("netns"), QStringLiteral("list")}, &list);
    // A line can read "name (id: 3)", so the name is what stands before the first space.
    for (const QByteArray& line : list.split('\n')) {
        const QString name = QString::fromLatin1(line.split(' ').value(0));
        if (!name.startsWith(QStringLiteral("velkor-wg-")))
            continue;
        // The prefix is 10 characters long and the process number ends at the x:
        // "velkor-wg-4321x1" gives "4321", and so does the reference client's "velkor-wg-4321x1c".
        const QString pid = name.mid(10).section(QLatin1Char('x'), 0, 0);
        if (pid.isEmpty() || QFileInfo::exists(QStringLiteral("/proc/") + pid))
            continue;
        QByteArray pids;
        ip({QStringLiteral("netns"), QStringLiteral("pids"), name}, &pids);
        QList<qint64> inside;
        // The list has one number per line; the empty piece after the last line break converts to
        // 0 and is dropped.
        for (const QByteArray& p : pids.split('\n')) {
            if (const qint64 n = p.trimmed().toLongLong(); n > 0)
                inside.push_back(n);
        }
        // Deleting a namespace only takes its name away while processes still run in it, so they
        // are ended first.
        killProcesses(inside);
        ip({QStringLiteral("netns"), QStringLiteral("del"), name});
    }
}

// Test processes running side by side each need subnets of their own: two peers on one /30
// would route one's handshakes into the other's namespace. A lock file per subnet number, held
// while the peer lives, reserves it across processes; a crashed process lets go of its locks.
int reserveNet(int start, int* lockFd)
{
    constexpr int kNets = 200;
    for (int i = 0; i < kNets; ++i) {
        // Tries each of the 200 numbers once, wrapping round at the end: start 199 gives 219, then
        // 20, 21 and so on. The result, 20 to 219, has to fit one octet of an address.
        const int net = (start + i) % kNets + 20;
        const std::string path = "/tmp/velkor-wg-net-" + std::to_string(net) + ".lock";
        // A flock belongs to the open file, and a child that inherited the descriptor would keep
        // the number reserved after this process ended. O_CLOEXEC prevents that.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        // Does not wait: a number held by another peer, in this process or another, fails at once
        // and the next one is tried. On success the descriptor passes to the caller, who keeps the
        // number for as long as it stays open.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            *lockFd = fd;
            return net;
        }
        ::close(fd);
    }
    // With no lock to be had, the starting number is used without a reservation. lockFd is left as
    // it was, so the destructor finds nothing to close.
    return start % kNets + 20;
}

} // namespace

WireGuardPeer::WireGuardPeer()
{
    // Counts the peers of this process and so keeps their names apart. In process 4321 the first
    // peer starts its search at (4321 * 7 + 0) % 200 = 47, which is subnet 67 if free, and gets
    // the tag 4321x1.
    static int made = 0;
    // One /24 and names of its own per peer, so that test processes running side by side differ.
    m_net = reserveNet(static_cast<int>((::getpid() * 7 + made++) % 200), &m_netLock);
    // Linux allows 15 characters for an interface name. With at most five digits of the process
    // number, vkw12345x1 and a one-letter suffix take 11.
    const QString tag = QStringLiteral("%1x%2").arg(::getpid() % 100000).arg(made);
    m_netns = QStringLiteral("velkor-wg-") + tag;
    m_vethHere = QStringLiteral("vkw") + tag;
    m_interface = QStringLiteral("vkg") + tag;
}

WireGuardPeer::~WireGuardPeer()
{
    // The subnet number is given back only after stop() has removed the interfaces that use it;
    // otherwise another process could set up the same addresses meanwhile.
    stop();
    if (m_netLock >= 0)
        ::close(m_netLock);
}

QString WireGuardPeer::tunnelAddress() const
{
    return QStringLiteral("10.77.%1.1").arg(m_net);
}
QString WireGuardPeer::clientAddress() const
{
    return QStringLiteral("10.77.%1.2").arg(m_net);
}
QString WireGuardPeer::directAddress() const
{
    return QStringLiteral("172.31.%1.2").arg(m_net);
}

int WireGuardPeer::runInside(const QStringList& command, QByteArray* out) const
{
    // ip netns exec turns into the command it is given, so the exit code is the command's own once
    // it runs. The namespace must exist, which start() sees to.
    return ip(QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_netns} + command, out);
}

QString WireGuardPeer::start()
{
    // The checks down to /dev/net/tun change nothing on the machine, so a test skipped by one of
    // them leaves nothing to clean up.
    if (!isRoot())
        return QStringLiteral("the WireGuard peer needs root (network namespaces)");
    for (const QString& tool : {QStringLiteral("ip"), QStringLiteral("wg"), QStringLiteral("wireguard-go")}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return QStringLiteral("%1 is not installed").arg(tool);
    }
    if (!QFileInfo::exists(QStringLiteral("/dev/net/tun")))
        return QStringLiteral("/dev/net/tun is missing");
    removeOrphans();
    QByteArray out;
    // Being root is not always enough, for instance in a container, so the attempt itself decides
    // and its output explains a refusal.
    if (ip({QStringLiteral("netns"), QStringLiteral("add"), m_netns}, &out) != 0)
        return QStringLiteral("network namespaces are not permitted here: ") +
               QString::fromUtf8(out).trimmed();
    // Set as soon as the namespace exists, so that stop() removes it even when a later step
    // returns an error.
    m_made = true;
    const QString vethThere = m_vethHere + QStringLiteral("p");
    const QString hereAddress = QStringLiteral("172.31.%1.1/30").arg(m_net);
    // Each entry is one ip command line, cut at single spaces below, so no argument may contain a
    // space. The far end is moved before it gets its address, because an interface loses its
    // addresses when it changes namespace. Loopback starts out down in a new namespace and is
    // brought up too.
    const QStringList setUp = {
        QStringLiteral("link add %1 type veth peer name %2").arg(m_vethHere, vethThere),
        QStringLiteral("link set %1 netns %2").arg(vethThere, m_netns),
        QStringLiteral("addr add %1 dev %2").arg(hereAddress, m_vethHere),
        QStringLiteral("link set %1 up").arg(m_vethHere),
        QStringLiteral("-n %1 addr add %2/30 dev %3").arg(m_netns, directAddress(), vethThere),
        QStringLiteral("-n %1 link set %2 up").arg(m_netns, vethThere),
        QStringLiteral("-n %1 link set lo up").arg(m_netns),
    };
    for (const QString& step : setUp) {
        if (ip(step.split(QLatin1Char(' ')), &out) != 0)
            return QStringLiteral("ip %1 failed: %2").arg(step, QString::fromUtf8(out));
    }
    // Keys are made here and not in startDevice(), so a restarted device still fits client configs
    // handed out earlier.
    m_serverPrivate = keyFrom({QStringLiteral("genkey")});
    m_serverPublic = keyFrom({QStringLiteral("pubkey")}, m_serverPrivate.toLatin1() + '\n');
    m_clientPrivate = keyFrom({QStringLiteral("genkey")});
    m_clientPublic = keyFrom({QStringLiteral("pubkey")}, m_clientPrivate.toLatin1() + '\n');
    // This also catches a failed genkey: pubkey then gets a blank line, rejects it and leaves the
    // public key empty.
    if (m_serverPublic.isEmpty() || m_clientPublic.isEmpty())
        return QStringLiteral("wg genkey/pubkey failed");
    const QString keyFile = m_dir.filePath(QStringLiteral("server.key"));
    QFile key(keyFile);
    if (!key.open(QIODevice::WriteOnly) || key.write(m_serverPrivate.toLatin1() + '\n') <= 0)
        return QStringLiteral("could not write the peer's key");
    // QFile buffers what it writes. Without the close, wg could find the file still empty, since
    // startDevice() runs while key is in scope.
    key.close();

    return startDevice();
}

// Relies on the namespace, the keys and server.key from start(). A new wireguard-go process begins
// with a blank interface, so port, key, client and address are set each time; only the first
// client is entered here.
QString WireGuardPeer::startDevice()
{
    QByteArray out;
    const QString keyFile = m_dir.filePath(QStringLiteral("server.key"));
    // A network namespace does not hide the file system, so the socket made inside it can be seen
    // from here.
    const QString socket = QStringLiteral("/var/run/wireguard/%1.sock").arg(m_interface);
    // A socket left by a device that was stopped would pass for the new one's.
    QFile::remove(socket);
    // With -f wireguard-go stays in the foreground, so m_device holds the real process and can
    // stop it later.
    if (!m_device.start(QStringLiteral("ip"),
                        {QStringLiteral("netns"), QStringLiteral("exec"), m_netns,
                         QStringLiteral("wireguard-go"), QStringLiteral("-f"), m_interface},
                        m_dir.filePath(QStringLiteral("wireguard-go.log"))))
        return QStringLiteral("wireguard-go did not start");
    // Waits up to 100 times 50 ms, 5 seconds. wg configures the device through this socket and
    // would fail before it exists.
    for (int i = 0; i < 100 && !QFileInfo::exists(socket); ++i)
        QThread::msleep(50);
    if (!QFileInfo::exists(socket))
        return QStringLiteral("wireguard-go made no control socket: ") + QString::fromUtf8(m_device.output());
    // The private key is passed as a file path, as wg expects. The /32 ties the client's key to
    // its one address: packets from that key with another source are dropped.
    const QStringList wgSet = {QStringLiteral("wg"),
                               QStringLiteral("set"),
                               m_interface,
                               QStringLiteral("listen-port"),
                               QString::number(kListenPort),
                               QStringLiteral("private-key"),
                               keyFile,
                               QStringLiteral("peer"),
                               m_clientPublic,
                               QStringLiteral("allowed-ips"),
                               clientAddress() + QStringLiteral("/32")};
    if (runInside(wgSet, &out) != 0)
        return QStringLiteral("wg set failed: ") + QString::fromUtf8(out);
    // The /24 also gives the namespace a route to the whole tunnel subnet, so replies to .2 and .3
    // enter the tunnel.
    const QStringList up = {
        QStringLiteral("-n %1 addr add %2/24 dev %3").arg(m_netns, tunnelAddress(), m_interface),
        QStringLiteral("-n %1 link set %2 up").arg(m_netns, m_interface),
    };
    for (const QString& step : up) {
        if (ip(step.split(QLatin1Char(' ')), &out) != 0)
            return QStringLiteral("ip %1 failed: %2").arg(step, QString::fromUtf8(out));
    }
    return {};
}

QString WireGuardPeer::clientConfig(const QString& peerPublicKey, const QString& extraInterface,
                                    const QString& allowedIps) const
{
    // The first arg() call fills %1 to %5 in one pass, and the next two take the lowest marker
    // left, the port and then the allowed addresses. Extra interface lines must therefore hold no
    // marker such as %1. The endpoint is the direct address, as the tunnel cannot carry its own
    // handshake.
    return QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = %2/32\n%3\n[Peer]\nPublicKey = %4\n"
                          "Endpoint = %5:%6\nAllowedIPs = %7\n")
        .arg(m_clientPrivate, clientAddress(), extraInterface,
             peerPublicKey.isEmpty() ? m_serverPublic : peerPublicKey, directAddress())
        .arg(kListenPort)
        .arg(allowedIps.isEmpty() ? QStringLiteral("10.77.%1.0/24").arg(m_net) : allowedIps);
}

QString WireGuardPeer::startDns(const QString& name, const QString& address)
{
    // The responder is given the tunnel address, which exists only once startDevice() has put it
    // on the interface.
    if (!m_dns.start(QStringLiteral("ip"),
                     {QStringLiteral("netns"), QStringLiteral("exec"), m_netns, QStringLiteral("python3"),
                      QStringLiteral(VELKOR_TEST_PEERS_DIR "/dns_responder.py"), tunnelAddress(), name,
                      address},
                     m_dir.filePath(QStringLiteral("dns.log"))))
        return QStringLiteral("the DNS responder did not start");
    // Python starts slowly on a busy machine.
    for (int i = 0; i < 1200 && !m_dns.output().contains("listening"); ++i)
        QThread::msleep(25);
    // The wait above ends alike on success and after 1200 times 25 ms, 30 seconds, so the output
    // decides here.
    if (!m_dns.output().contains("listening"))
        return QStringLiteral("the DNS responder did not listen: ") + QString::fromUtf8(m_dns.output());
    return {};
}

QString WireGuardPeer::referenceClientAddress() const
{
    return QStringLiteral("10.77.%1.3").arg(m_net);
}

QString WireGuardPeer::startReferenceClient()
{
    QByteArray out;
    const QString ns = referenceNetns();
    if (ip({QStringLiteral("netns"), QStringLiteral("add"), ns}, &out) != 0)
        return QStringLiteral("ip netns add failed: ") + QString::fromUtf8(out);
    // Set right after the namespace is made, for the same reason as m_made.
    m_madeReference = true;
    const QString here = m_vethHere + QStringLiteral("r");
    const QString there = m_vethHere + QStringLiteral("s");
    const QString interface = m_interface + QStringLiteral("c");
    const QStringList setUp = {
        QStringLiteral("link add %1 type veth peer name %2").arg(here, there),
        QStringLiteral("link set %1 netns %2").arg(here, ns),
        QStringLiteral("link set %1 netns %2").arg(there, m_netns),
        QStringLiteral("-n %1 addr add 172.30.%2.1/30 dev %3").arg(ns).arg(m_net).arg(here),
        QStringLiteral("-n %1 link set %2 up").arg(ns, here),
        QStringLiteral("-n %1 link set lo up").arg(ns),
        QStringLiteral("-n %1 addr add 172.30.%2.2/30 dev %3").arg(m_netns).arg(m_net).arg(there),
        QStringLiteral("-n %1 link set %2 up").arg(m_netns, there),
    };
    for (const QString& step : setUp) {
        if (ip(step.split(QLatin1Char(' ')), &out) != 0)
            return QStringLiteral("ip %1 failed: %2").arg(step, QString::fromUtf8(out));
    }
    const QString secret = keyFrom({QStringLiteral("genkey")});
    const QString pub = keyFrom({QStringLiteral("pubkey")}, secret.toLatin1() + '\n');
    const QString keyFile = m_dir.filePath(QStringLiteral("reference.key"));
    QFile key(keyFile);
    if (!key.open(QIODevice::WriteOnly) || key.write(secret.toLatin1() + '\n') <= 0)
        return QStringLiteral("could not write the reference client's key");
    key.close();
    if (!m_reference.start(QStringLiteral("ip"),
                           {QStringLiteral("netns"), QStringLiteral("exec"), ns,
                            QStringLiteral("wireguard-go"), QStringLiteral("-f"), interface},
                           m_dir.filePath(QStringLiteral("reference.log"))))
        return QStringLiteral("wireguard-go (reference client) did not start");
    const QString socket = QStringLiteral("/var/run/wireguard/%1.sock").arg(interface);
    // A timeout is not reported here: without the socket the wg call below fails and returns its
    // message.
    for (int i = 0; i < 100 && !QFileInfo::exists(socket); ++i)
        QThread::msleep(50);
    const QStringList clientSet = {QStringLiteral("netns"),
                                   QStringLiteral("exec"),
                                   ns,
                                   QStringLiteral("wg"),
                                   QStringLiteral("set"),
                                   interface,
                                   QStringLiteral("private-key"),
                                   keyFile,
                                   QStringLiteral("peer"),
                                   m_serverPublic,
                                   QStringLiteral("endpoint"),
                                   QStringLiteral("172.30.%1.2:%2").arg(m_net).arg(kListenPort),
                                   QStringLiteral("allowed-ips"),
                                   QStringLiteral("10.77.%1.0/24").arg(m_net)};
    if (ip(clientSet, &out) != 0)
        return QStringLiteral("wg set (reference client) failed: ") + QString::fromUtf8(out);
    // wg set changes only what it is given, so the server's key, port and first client stay as
    // they are. No endpoint is named: the server learns it from the client's first handshake.
    const QStringList serverSet = {QStringLiteral("wg"),
                                   QStringLiteral("set"),
                                   m_interface,
                                   QStringLiteral("peer"),
                                   pub,
                                   QStringLiteral("allowed-ips"),
                                   referenceClientAddress() + QStringLiteral("/32")};
    if (runInside(serverSet, &out) != 0)
        return QStringLiteral("wg set (peer) failed: ") + QString::fromUtf8(out);
    // A /32 address brings no route to the rest of the subnet, so one is added, and only after the
    // link is up, as ip refuses it before.
    const QStringList up = {
        QStringLiteral("-n %1 addr add %2/32 dev %3").arg(ns, referenceClientAddress(), interface),
        QStringLiteral("-n %1 link set %2 up").arg(ns, interface),
        QStringLiteral("-n %1 route add 10.77.%2.0/24 dev %3").arg(ns).arg(m_net).arg(interface),
    };
    for (const QString& step : up) {
        if (ip(step.split(QLatin1Char(' ')), &out) != 0)
            return QStringLiteral("ip %1 failed: %2").arg(step, QString::fromUtf8(out));
    }
    return {};
}

// The tunnel interface and its address vanish with the process, while the veth pair stays, so
// directAddress() can still be reached.
void WireGuardPeer::stopDevice()
{
    m_device.stop();
}

// May be called repeatedly, as the destructor does after a test's own call: the two flags make
// sure that each namespace is deleted once.
void WireGuardPeer::stop()
{
    m_dns.stop();
    m_reference.stop();
    if (m_madeReference) {
        ip({QStringLiteral("netns"), QStringLiteral("del"), referenceNetns()});
        m_madeReference = false;
    }
    m_device.stop();
    if (m_made) {
        ip({QStringLiteral("netns"), QStringLiteral("del"), m_netns});
        // Deleting one end of a veth pair removes both. The kernel may tear the namespace down a
        // little later, so this end is removed by name to free its address now.
        ip({QStringLiteral("link"), QStringLiteral("del"), m_vethHere});
        m_made = false;
    }
}

} // namespace velkor::test
