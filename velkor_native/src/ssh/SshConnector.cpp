/*
 * Opens SSH sessions in a fixed order: set the options, dial the socket, lend libssh a duplicate,
 * run the handshake, check the host key, authenticate. SshSessionHandle owns the session from its
 * creation and the socket from the moment it is lent, so an early return cleans up both. Dialing
 * and handshake share one deadline, and authentication gets its own. Failures come back as an
 * SshError whose kind tells the caller what sort of problem it was.
 */
#include "ssh/SshConnector.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "common/Utf8.h"
#include "net/Dialer.h"
#include "ssh/SocketOptions.h"
#include "ssh/SshHostKey.h"
#include "ssh/SshWait.h"

namespace velkor::native {
namespace {

// libssh 0.10's own defaults; its options replace a list and know no "+alg" or "^alg" forms,
// so a preference is put in front of these and legacy algorithms are appended to them.
constexpr std::string_view defaultKex =
    "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
    "diffie-hellman-group18-sha512,diffie-hellman-group16-sha512,diffie-hellman-group-exchange-sha256,"
    "diffie-hellman-group14-sha256";
constexpr std::string_view defaultCiphers = "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes128-gcm@"
                                            "openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";
// Used only with legacyCompat, as the credentials carry no preference for host keys; the same goes
// for defaultMacs and defaultPubkeyTypes.
constexpr std::string_view defaultHostKeys =
    "ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256,sk-ssh-ed25519@openssh.com,"
    "sk-ecdsa-sha2-nistp256@openssh.com,rsa-sha2-512,rsa-sha2-256";
constexpr std::string_view defaultMacs =
    "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha2-256,hmac-sha2-512";
constexpr std::string_view defaultPubkeyTypes =
    "ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256,sk-ssh-ed25519@openssh.com,"
    "sk-ecdsa-sha2-nistp256@openssh.com,rsa-sha2-512,rsa-sha2-256";

// What legacyCompat adds for old servers and network gear: SHA-1 key exchange and signatures,
// CBC ciphers, SHA-1 MACs and short RSA keys.
constexpr std::string_view legacyKex =
    "diffie-hellman-group14-sha1,diffie-hellman-group-exchange-sha1,diffie-hellman-group1-sha1";
constexpr std::string_view legacyCiphers = "aes256-cbc,aes192-cbc,aes128-cbc,3des-cbc";
// Appended to the list for the server's host key and to the one for the user's own key.
constexpr std::string_view legacyHostKeys = "ssh-rsa";
constexpr std::string_view legacyMacs = "hmac-sha1-etm@openssh.com,hmac-sha1";

// Drops all whitespace, so "a, b" becomes "a,b" and a blank text becomes an empty list.
std::string cleanedList(std::string_view text)
{
    std::string out;
    for (const char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += c;
    return out;
}

// The order is the ranking: SSH goes through the client's list and takes a name the server
// supports too, so preferred names come first and legacy ones last. Preferred "x" with defaults
// "a,b" and legacy "c" gives "x,a,b,c".
std::string algorithmList(std::string_view preferred, std::string_view defaults, std::string_view legacy,
                          bool useLegacy)
{
    std::string list = cleanedList(preferred);
    if (!list.empty())
        list += ',';
    list += defaults;
    if (useLegacy)
        list.append(",").append(legacy);
    return list;
}

// libssh drops names it does not know from a list, so an unknown preference falls back to the defaults.
bool setList(ssh_session s, ssh_options_e option, const std::string& list)
{
    return ssh_options_set(s, option, list.c_str()) == SSH_OK;
}

SshResult<void> applyOptions(ssh_session s, const SshTarget& target, const SshCredentials& creds,
                             const SshConnectLimits& limits)
{
    // libssh reads option values through untyped pointers, so each needs a variable of the width
    // its option expects: the 16-bit port is widened to int and the timeout is a long.
    const int port = target.port;
    const int verbosity = SSH_LOG_NOLOG;
    const int no = 0;
    const int yes = 1;
    const long ioSeconds = static_cast<long>(limits.io.count());
    // The chain stops at the first option that fails, so the error text read below belongs to that
    // option.
    const bool ok = ssh_options_set(s, SSH_OPTIONS_HOST, target.host.c_str()) == SSH_OK &&
                    ssh_options_set(s, SSH_OPTIONS_PORT, &port) == SSH_OK &&
                    ssh_options_set(s, SSH_OPTIONS_USER, target.username.c_str()) == SSH_OK &&
                    ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &verbosity) == SSH_OK
                    // The user's or the system's ssh_config must not change what the app connects to.
                    && ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no) == SSH_OK &&
                    ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null") == SSH_OK &&
                    ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") == SSH_OK
                    // Without it small packets wait for delayed ACKs (about 40 ms each).
                    && ssh_options_set(s, SSH_OPTIONS_NODELAY, &yes) == SSH_OK &&
                    ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &ioSeconds) == SSH_OK;
    if (!ok)
        return SshError{SshErrorKind::Input, "Invalid SSH connection settings: " + toValidUtf8Error(s)};
    if (target.username.empty())
        return SshError{SshErrorKind::Input, "No user name given for " + target.host};

    const bool legacy = target.legacyCompat;
    // Without a preference or legacy mode the list is not set at all and libssh keeps its own.
    if (!creds.preferredKex.empty() || legacy)
        setList(s, SSH_OPTIONS_KEY_EXCHANGE,
                algorithmList(creds.preferredKex, defaultKex, legacyKex, legacy));
    if (!creds.preferredCipher.empty() || legacy) {
        const std::string ciphers =
            algorithmList(creds.preferredCipher, defaultCiphers, legacyCiphers, legacy);
        // Each direction is negotiated separately, so both get the same list.
        setList(s, SSH_OPTIONS_CIPHERS_C_S, ciphers);
        setList(s, SSH_OPTIONS_CIPHERS_S_C, ciphers);
    }
    if (legacy) {
        setList(s, SSH_OPTIONS_HOSTKEYS, algorithmList({}, defaultHostKeys, legacyHostKeys, true));
        setList(s, SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES,
                algorithmList({}, defaultPubkeyTypes, legacyHostKeys, true));
        const std::string macs = algorithmList({}, defaultMacs, legacyMacs, true);
        setList(s, SSH_OPTIONS_HMAC_C_S, macs);
        setList(s, SSH_OPTIONS_HMAC_S_C, macs);
        // The key length is checked apart from the algorithm name, so allowing ssh-rsa alone would
        // not admit short keys.
        const int rsaMin = 768;
        ssh_options_set(s, SSH_OPTIONS_RSA_MIN_SIZE, &rsaMin);
    }
    return {};
}

} // namespace

SshSessionHandle::~SshSessionHandle()
{
    release();
}

// The session goes first, because disconnecting still sends a message through the lent descriptor.
// All members end up empty, so a second call does nothing.
void SshSessionHandle::release()
{
    if (m_session) {
        ssh_disconnect(m_session);
        ssh_free(m_session);
        m_session = nullptr;
    }
    // The lent number still names our socket only when libssh left it open: any descriptor
    // that took the number since is another file, as our own keeps the socket alive.
    struct stat lent
    {
    }, own{};
    // Equal device and inode numbers mean both descriptors name one socket. The comparison needs
    // m_socket open, so that one is closed afterwards.
    if (m_lent >= 0 && m_socket >= 0 && ::fstat(m_lent, &lent) == 0 && ::fstat(m_socket, &own) == 0 &&
        lent.st_dev == own.st_dev && lent.st_ino == own.st_ino)
        ::close(m_lent);
    if (m_socket >= 0)
        ::close(m_socket);
    m_lent = m_socket = -1;
}

SshSessionHandle& SshSessionHandle::operator=(SshSessionHandle&& other) noexcept
{
    // Without this check a self-move would release the session it is meant to keep. The other
    // handle is left empty, so its destructor has nothing to close.
    if (this != &other) {
        release();
        m_session = std::exchange(other.m_session, nullptr);
        m_socket = std::exchange(other.m_socket, -1);
        m_lent = std::exchange(other.m_lent, -1);
    }
    return *this;
}

int SshSessionHandle::lendSocket(int fd)
{
    // The handle owns fd from here on, even when the duplicate cannot be made, so the caller must
    // not close it.
    m_socket = fd;
    // Close-on-exec keeps a program started by the app from inheriting the duplicate and holding
    // the connection open.
    m_lent = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return m_lent;
}

SshResult<SshSessionHandle> SshConnector::connect(const SshTarget& target, const SshConnectLimits& limits,
                                                  std::stop_token stop)
{
    // Malformed credential text fails here, before any network traffic.
    auto creds = parseSshAuth(target.auth);
    if (!creds)
        return creds.error();
    return connect(target, creds.value(), limits, std::move(stop));
}

SshResult<SshSessionHandle> SshConnector::connect(const SshTarget& target, const SshCredentials& creds,
                                                  const SshConnectLimits& limits, std::stop_token stop)
{
    const std::string where = target.host + ':' + std::to_string(target.port);
    SshSessionHandle handle(ssh_new());
    ssh_session s = handle.get();
    if (!s)
        return SshError{SshErrorKind::Protocol, "Could not create an SSH session"};
    // Comes before dialing, so rejected settings are reported without opening a connection.
    if (auto applied = applyOptions(s, target, creds, limits); !applied)
        return applied.error();

    // One wait serves both the dial and the handshake: if dialing takes 5 s of the default 15, the
    // handshake has 10 left.
    const SshWait connectWait = SshWait::within(limits.connect, stop);
    DialRequest request{.host = target.host, .port = target.port, .deadline = connectWait.deadline};
    request.cancelled = [&stop] { return stop.stop_requested(); };
    Dialed dialed = dial(request);
    if (!dialed.ok()) {
        const DialError& e = dialed.error;
        // The stage decides the error kind. A connect failure leaves the switch and gets the
        // Network error after it.
        switch (e.stage) {
        case DialError::Stage::Cancelled:
            return SshError{SshErrorKind::Cancelled, "Cancelled during connect to " + where};
        case DialError::Stage::Tunnel:
            return SshError{SshErrorKind::Tunnel, e.failure.message};
        case DialError::Stage::Timeout:
            return SshError{SshErrorKind::Timeout, e.failure.message};
        case DialError::Stage::Resolve:
            // libssh's wording, which this text had while libssh made the connection.
            return SshError{SshErrorKind::Network,
                            "Could not connect to " + where + ": Failed to resolve hostname " +
                                toValidUtf8(target.host) + " (" + toValidUtf8(::gai_strerror(e.code)) + ")"};
        case DialError::Stage::Connect:
            break;
        }
        return SshError{SshErrorKind::Network, e.failure.message};
    }
    // libssh works on the dialed socket instead of connecting itself; the host stays set for the
    // known-host id and the server's name.
    socket_t lent = handle.lendSocket(dialed.fd);
    if (lent < 0 || ssh_options_set(s, SSH_OPTIONS_FD, &lent) != SSH_OK)
        return SshError{SshErrorKind::Network,
                        "Could not connect to " + where + ": the socket could not be handed over"};
    // Lets driveSsh() watch the deadline and the stop token between steps. authenticateSsh() needs
    // this mode too, so it stays on until the login is done.
    ssh_set_blocking(s, 0);
    auto rc = driveSsh(
        s, connectWait, SSH_AGAIN, [&] { return ssh_connect(s); }, "connect to " + where);
    // A timeout gets a text naming the target; other failures keep their own message.
    if (!rc)
        return SshError{rc.error().kind, rc.error().kind == SshErrorKind::Timeout
                                             ? "Timed out connecting to " + where
                                             : rc.error().message};
    // A result from driveSsh() only says that the call ran to its end; libssh's own code still
    // tells whether the handshake worked.
    if (rc.value() != SSH_OK)
        return SshError{SshErrorKind::Network, "Could not connect to " + where + ": " + toValidUtf8Error(s)};
    // Socket options belong to the socket and not to the descriptor, so setting them through
    // libssh's duplicate covers ours as well.
    applyTcpKeepAlive(ssh_get_fd(s));

    // Never authenticate to a server whose key is not trusted: the password would go to it.
    if (auto verified = verifySshHostKey(s, creds, sshHostKeyId(target.host, target.port)); !verified)
        return verified.error();

    // The time starts here, so a slow connect takes nothing from the login.
    const SshWait authWait = SshWait::within(limits.auth, stop);
    if (auto authed = authenticateSsh(s, creds, authWait, target.username + '@' + where); !authed)
        return authed.error();
    // Must follow the login, which needs non-blocking mode. Later calls on the session may block,
    // up to the timeout set in applyOptions().
    ssh_set_blocking(s, 1);
    return handle;
}

} // namespace velkor::native
