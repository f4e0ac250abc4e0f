// For looking at the real app with a live session (not run by ctest): starts a loopback sshd and
// a telnet daemon and an RDP server, writes a vault of hosts pointing at them into the given preferences
// folder, prints the ports and runs until its standard input closes. app_session_peer <preferences folder>
#include <cstdio>

#include <QCoreApplication>

#include "core/storage/HostStore.h"
#include "core/storage/SettingsStore.h"
#include "peers/RdpPeer.h"
#include "peers/SshdPeer.h"
#include "peers/TelnetdPeer.h"
#include "platform/JsonPreferencesStore.h"
#include "platform/MemorySecureStore.h"
#include "support/TestSupport.h"

using namespace velkor;
using namespace velkor::test;

namespace {

// The user name is the sshd's for every host made here; the remote desktop entry replaces it
// afterwards.
VaultHost makeHost(const char* id, const char* title, ConnectionKind kind, quint16 port,
                   const QString& password, qint64 popularity)
{
    VaultHost::Fields f;
    f.id = QString::fromLatin1(id);
    f.title = QString::fromLatin1(title);
    f.kind = kind;
    f.host = QStringLiteral("127.0.0.1");
    f.port = port;
    f.username = SshdPeer::userName();
    f.password = password;
    f.popularity = popularity;
    return VaultHost(f);
}

} // namespace

// Exits with 2 when the folder argument is absent and with 1 when the sshd does not start or the
// vault cannot be saved. The telnet daemon and the RDP server are optional: without them the run
// goes on with fewer hosts.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: app_session_peer <preferences folder>\n");
        return 2;
    }
    SshdPeer sshd;
    // start() returns an empty string on success and otherwise the reason.
    if (const QString why = sshd.start(); !why.isEmpty()) {
        std::fprintf(stderr, "sshd: %s\n", qPrintable(why));
        return 1;
    }
    TelnetdPeer telnetd;
    // The reason is kept rather than reported: it decides below whether the host is added and
    // whether a port or 0 is printed.
    const QString telnetWhy = telnetd.start();
    RdpPeer rdp;
    const QString rdpWhy = rdp.start();
    if (rdpWhy.isEmpty()) {
        // Something to look at on the remote desktop.
        rdp.launch(QStringLiteral("xterm"),
                   {QStringLiteral("-bg"), QStringLiteral("navy"), QStringLiteral("-fg"),
                    QStringLiteral("white"), QStringLiteral("-geometry"), QStringLiteral("80x24+40+40")});
        rdp.launch(QStringLiteral("xterm"),
                   {QStringLiteral("-bg"), QStringLiteral("darkred"), QStringLiteral("-fg"),
                    QStringLiteral("yellow"), QStringLiteral("-geometry"), QStringLiteral("40x12+620+300")});
    }

    JsonPreferencesStore preferences(QString::fromLocal8Bit(argv[1]));
    MemorySecureStore secure;
    const HostStore store(preferences, SettingsStore(preferences, secure));
    // Both SSH entries lead to the same sshd and differ in id, title and popularity.
    QList<VaultHost> hosts{
        makeHost("demo-ssh", "Loopback sshd", ConnectionKind::Ssh, sshd.port(), SshdPeer::userPassword(), 3),
        makeHost("demo-build", "Build box", ConnectionKind::Ssh, sshd.port(), SshdPeer::userPassword(), 1),
    };
    if (telnetWhy.isEmpty())
        hosts.append(makeHost("demo-telnet", "Old router", ConnectionKind::Telnet, telnetd.port(), {}, 0));
    if (rdpWhy.isEmpty()) {
        // Takes the fields out of a finished host, changes the user name and builds a new host
        // from them.
        VaultHost::Fields f =
            makeHost("demo-rdp", "Shadow desk", ConnectionKind::Rdp, rdp.port(), RdpPeer::userPassword(), 2)
                .fields();
        f.username = RdpPeer::userName();
        hosts.append(VaultHost(f));
    }
    if (const Result<void> saved = await(store.saveHosts(hosts)); !saved) {
        std::fprintf(stderr, "saving the vault: %s\n", qPrintable(saved.error().message));
        return 1;
    }
    // Awaited before the ports are printed, so whoever waits for that line can then open the
    // folder.
    await(preferences.flush());
    std::printf("sshd=%u fingerprint=%s telnetd=%u rdp=%u display=%s\n", sshd.port(),
                qPrintable(sshd.hostKeyFingerprint()), telnetWhy.isEmpty() ? telnetd.port() : 0,
                rdpWhy.isEmpty() ? rdp.port() : 0, qPrintable(rdp.display().name()));
    // Output into a pipe is buffered in blocks, so without this the line could stay unseen while
    // the loop below waits.
    std::fflush(stdout);
    // Input is read and thrown away; only its end matters. The peers are locals of main, so they
    // live until this loop ends.
    while (std::getchar() != EOF) {
    }
    return 0;
}
