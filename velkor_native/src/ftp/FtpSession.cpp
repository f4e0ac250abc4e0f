#include "ftp/FtpSession.h"

#include <sys/socket.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>

#include <openssl/crypto.h>

#include "common/Utf8.h"
#include "fileops/RemotePaths.h"
#include "fileops/UploadBatch.h"
#include "ftp/CurlLibrary.h"
#include "ftp/FtpListParser.h"
#include "net/Dialer.h"
#include "ssh/KnownHostPrefixGuard.h"

namespace velkor::native {
namespace {

constexpr size_t kMaxListingBytes = 64u << 20;

int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Host names go into a URL: refuse anything that would change what the URL says.
bool plausibleHost(const std::string& host)
{
    if (host.empty() || host.size() > 253)
        return false;
    for (unsigned char c : host)
        if (c <= 0x20 || c == 0x7f || std::strchr("/?#@\\[]%", c))
            return false;
    return true;
}

// libcurl sends the user name and password as they are, so a line break in either would end
// the command early and send the rest as a second one; a NUL would cut it short.
bool plausibleCredential(std::string_view s)
{
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string percentEncode(std::string_view path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~' || c == '/')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string lowerCopy(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// What the app is told a failed transfer was: connecting and transport failures are the network's,
// a refused login is authentication, a local file that cannot be read is I/O; the rest is what
// the server answered.
ErrorKind kindOfCurlError(int code)
{
    switch (code) {
    case CURLE_LOGIN_DENIED:
        return ErrorKind::Auth;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return ErrorKind::Network;
    case CURLE_READ_ERROR:
        return ErrorKind::Io;
    case CURLE_ABORTED_BY_CALLBACK:
        return ErrorKind::Cancelled;
    default:
        return ErrorKind::Protocol;
    }
}

} // namespace

// libcurl's callbacks, with access to the session.
struct FtpCallbacks
{
    static size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

    static int debug(CURL*, curl_infotype type, char* data, size_t size, void* self)
    {
        if (type == CURLINFO_HEADER_OUT)
            static_cast<FtpSession*>(self)->m_dialogue.add('>', data, size);
        else if (type == CURLINFO_HEADER_IN) {
            auto* s = static_cast<FtpSession*>(self);
            s->m_dialogue.add('<', data, size);
            // The passive reply: libcurl opens the data connection on its next turn.
            if (size >= 4 && (std::memcmp(data, "227 ", 4) == 0 || std::memcmp(data, "229 ", 4) == 0))
                s->m_dataDue = s->m_dataStarting = true;
            // A preliminary reply starts the transfer; a refusal ends the wait for it.
            else if (s->m_dataStarting && size >= 1 && (data[0] == '1' || data[0] == '4' || data[0] == '5'))
                s->m_dataStarting = false;
        }
        return 0;
    }

    // Every connection's socket comes from the dialer; libcurl connects it to the address.
    static curl_socket_t openSocket(void* self, curlsocktype, curl_sockaddr* address)
    {
        auto* s = static_cast<FtpSession*>(self);
        char text[INET6_ADDRSTRLEN] = {};
        uint16_t port = 0;
        if (address->family == AF_INET) {
            const auto* in = reinterpret_cast<sockaddr_in*>(&address->addr);
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            port = ntohs(in->sin_port);
        } else if (address->family == AF_INET6) {
            const auto* in6 = reinterpret_cast<sockaddr_in6*>(&address->addr);
            inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
            port = ntohs(in6->sin6_port);
        }
        // Port 0 is no destination: in active mode libcurl opens the socket it listens on.
        if (port == 0)
            return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        // A server must not send our data connection elsewhere (FTP bounce); the NAT workaround
        // replaces its address with the control connection's instead.
        if (s->m_checkDataAddress && !s->m_controlAddress.empty() && s->m_controlAddress != text) {
            s->m_refusedAddress = text;
            return CURL_SOCKET_BAD;
        }
        // The control connection's address as asked for: a tunnel's dialer points libcurl at a
        // local end of its own, which is not the server's address.
        if (s->m_controlAddress.empty())
            s->m_dialedControl = text;
        // libcurl's address holds room for any socket address, though its type names a sockaddr.
        sockaddr_storage target{};
        socklen_t length = std::min<socklen_t>(address->addrlen, sizeof target);
        std::memcpy(&target, &address->addr, length);
        const Dialed socket = socketFor(
            DialRequest{.host = text, .port = port, .policyHost = s->m_target.host}, target, length);
        if (!socket.ok()) {
            if (socket.error.stage == DialError::Stage::Tunnel)
                s->m_tunnelRefusal = socket.error.failure;
            return CURL_SOCKET_BAD;
        }
        std::memcpy(&address->addr, &target, length);
        address->addrlen = length;
        s->m_connecting = socket.fd;
        if (!s->m_dataDue)
            s->m_controlSocket = socket.fd;
        s->m_dataDue = false;
        return socket.fd;
    }

    static int closeSocket(void* self, curl_socket_t socket)
    {
        auto* s = static_cast<FtpSession*>(self);
        if (s->m_connecting == socket)
            s->m_connecting = CURL_SOCKET_BAD;
        if (s->m_controlSocket == socket)
            s->m_controlSocket = CURL_SOCKET_BAD;
        return ::close(socket);
    }
};

FtpDataMode FtpOptions::parseDataMode(const std::string& name)
{
    std::string s = lowerCopy(name);
    const size_t a = s.find_first_not_of(" \t\r\n");
    const size_t b = s.find_last_not_of(" \t\r\n");
    s = a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    if (s == "extendedpassive")
        return FtpDataMode::ExtendedPassive;
    if (s == "active")
        return FtpDataMode::Active;
    return FtpDataMode::Passive;
}

FtpSession::FtpSession(FtpTarget target, FtpOptions options, FtpLimits limits)
    : m_target(std::move(target)), m_options(std::move(options)), m_limits(std::move(limits))
{
    std::string missing;
    if (CurlLibrary::get(&missing)) {
        m_curl = curlLibrary().easy_init();
        m_multi = curlLibrary().multi_init();
    } else {
        m_missingLibrary = "FTP: libcurl could not be loaded (" + missing + ")";
    }
    if (!plausibleHost(m_target.host))
        m_validation = "Invalid FTP host name: " + toValidUtf8(m_target.host);
    if (!plausibleCredential(m_target.username) || !plausibleCredential(m_target.password))
        m_validation = "FTP user name and password must not contain line breaks or NUL characters.";
    const bool tls = m_options.explicitTls || m_options.implicitTls;
    if (tls && !m_options.tlsDomain.empty() && !plausibleHost(m_options.tlsDomain))
        m_validation = "Invalid TLS domain: " + toValidUtf8(m_options.tlsDomain);
    if (!tls)
        m_options.tlsDomain.clear();
    if (m_target.port == 0)
        m_target.port = m_options.implicitTls ? 990 : 21;
    if (!m_options.tlsDomain.empty() && m_curl) {
        const std::string port = std::to_string(m_target.port);
        const std::string host =
            m_target.host.find(':') != std::string::npos ? "[" + m_target.host + "]" : m_target.host;
        m_connectTo = curlLibrary().slist_append(
            nullptr, (m_options.tlsDomain + ":" + port + ":" + host + ":" + port).c_str());
    }
}

FtpSession::~FtpSession()
{
    if (m_multi && m_curl && m_inMulti)
        curlLibrary().multi_remove_handle(m_multi, m_curl);
    if (m_curl)
        curlLibrary().easy_cleanup(m_curl);
    if (m_multi)
        curlLibrary().multi_cleanup(m_multi);
    if (m_connectTo || m_resolve) {
        curlLibrary().slist_free_all(m_connectTo);
        curlLibrary().slist_free_all(m_resolve);
    }
    OPENSSL_cleanse(m_target.password.data(), m_target.password.size());
}

std::string FtpSession::absolute(const std::string& path) const
{
    // Steps of one operation share a connection whose current folder moves, so every path that
    // goes into a raw command is made absolute against the folder the server logged us into.
    if (!path.empty() && path.front() == '/')
        return path;
    std::string rel = path;
    while (rel.rfind("./", 0) == 0)
        rel.erase(0, 2);
    if (rel == ".")
        rel.clear();
    if (m_entryPath.empty() || m_entryPath.front() != '/')
        return rel;
    std::string base = m_entryPath;
    if (rel.empty())
        return base;
    if (base.back() != '/')
        base += '/';
    return base + rel;
}

std::string FtpSession::rawPath(const std::string& absolutePath, Kind kind) const
{
    if (kind == Kind::Commands)
        return !m_entryPath.empty() && m_entryPath.front() == '/' ? "/" : "";
    std::string p = absolutePath;
    if (kind == Kind::Dir && !p.empty() && p.back() == '/' && p.size() > 1)
        p.pop_back();
    if (kind == Kind::Dir && !p.empty() && (p == "/" || p.back() != '/'))
        p += '/';
    return p;
}

std::string FtpSession::url(const std::string& raw) const
{
    const bool tlsName = !m_options.tlsDomain.empty();
    std::string host = tlsName ? m_options.tlsDomain : m_target.host;
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    std::string u = std::string(m_options.implicitTls ? "ftps://" : "ftp://") + host + ":" +
                    std::to_string(m_target.port) + "/";
    if (!raw.empty() && raw.front() == '/')
        u += "%2F" + percentEncode(raw.substr(1));
    else
        u += percentEncode(raw);
    return u;
}

void FtpSession::prepare(const std::string& absolutePath, Kind kind)
{
    const std::string raw = rawPath(absolutePath, kind);
    // A file or the commands of a step named by an absolute path need no change of folder: the
    // step then works wherever the connection stands, and saves a command.
    const bool noCwd = kind != Kind::Dir && !raw.empty() && raw.front() == '/';
    std::optional<std::string> folder;
    if (!noCwd)
        folder = kind == Kind::Dir
                     ? raw
                     : raw.substr(0, raw.rfind('/') == std::string::npos ? 0 : raw.rfind('/') + 1);
    // libcurl would take the folder it remembers for still there; on a connection that waited in
    // the pool it may be gone or replaced by then.
    if (folder && m_folderUnchecked) {
        m_folderUnchecked = false;
        if (!folder->empty() && (!m_curlFolder || *m_curlFolder == *folder))
            forgetFolder();
    }
    setOptions(raw, noCwd);
    m_stepFolder = std::move(folder);
}

void FtpSession::forgetFolder()
{
    setOptions("", false);
    curlLibrary().easy_setopt(m_curl, CURLOPT_NOBODY, 1L);
    m_stepFolder = "";
    (void)perform();
}

void FtpSession::setOptions(const std::string& raw, bool noCwd)
{
    CURL* c = m_curl;
    if (m_inMulti) {
        curlLibrary().multi_remove_handle(m_multi, c);
        m_inMulti = false;
    }
    curlLibrary().easy_reset(c); // keeps the live connection
    m_tunnelRefusal.reset();
    // libcurl resolves the name before it asks for a socket: a name that goes through the App
    // Tunnel is resolved by the dialer, through the tunnel, and libcurl is given the address.
    // Asked until the dialer gives an address; the policy is asked again for every socket.
    if (!m_resolve) {
        Resolved r = resolveFor(DialRequest{.host = m_target.host, .port = m_target.port});
        if (r.failure) {
            m_tunnelRefusal = std::move(r.failure);
        } else {
            if (r.address) {
                const std::string host =
                    m_target.host.find(':') != std::string::npos ? "[" + m_target.host + "]" : m_target.host;
                m_resolve = curlLibrary().slist_append(
                    nullptr, (host + ":" + std::to_string(m_target.port) + ":" + *r.address).c_str());
            }
            // The server would have to connect to us through the tunnel, which accepts nothing.
            if (r.throughTunnel && m_options.dataMode == FtpDataMode::Active)
                m_tunnelRefusal =
                    Failure{"Active FTP cannot be used through the App Tunnel: the server cannot "
                            "connect back through it. Choose passive mode for this host.",
                            ErrorKind::Tunnel};
        }
    }
    m_errorBuffer[0] = 0;
    m_refusedAddress.clear();
    m_dialogue.beginStep();
    const std::string u = url(raw);
    curlLibrary().easy_setopt(c, CURLOPT_URL, u.c_str());
    curlLibrary().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curlLibrary().easy_setopt(c, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curlLibrary().easy_setopt(c, CURLOPT_USERNAME, m_target.username.c_str());
    curlLibrary().easy_setopt(c, CURLOPT_PASSWORD, m_target.password.c_str());
    curlLibrary().easy_setopt(c, CURLOPT_CONNECTTIMEOUT, m_limits.connectTimeoutSec);
    curlLibrary().easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, m_limits.responseTimeoutSec);
    curlLibrary().easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, m_limits.connectTimeoutSec * 1000);
    curlLibrary().easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curlLibrary().easy_setopt(c, CURLOPT_LOW_SPEED_TIME, m_limits.stallTimeoutSec);
    curlLibrary().easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    // Every passive data connection's address and port stays in libcurl's name cache for a minute,
    // and every transfer walks that whole cache: over thousands of files each one cost more than
    // the one before. Pinned addresses (CURLOPT_RESOLVE) never expire, so they stay.
    curlLibrary().easy_setopt(c, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    curlLibrary().easy_setopt(c, CURLOPT_FTP_FILEMETHOD,
                              static_cast<long>(noCwd ? CURLFTPMETHOD_NOCWD : CURLFTPMETHOD_SINGLECWD));
    curlLibrary().easy_setopt(c, CURLOPT_FTP_CREATE_MISSING_DIRS, 0L);
    curlLibrary().easy_setopt(c, CURLOPT_BUFFERSIZE, 512L * 1024);
    // curl's own default: larger upload buffers measured slower on loopback (0.88-0.93x the command line).
    curlLibrary().easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, 64L * 1024);
    // Without a callback of its own libcurl writes bodies and pseudo headers to stdout.
    curlLibrary().easy_setopt(c, CURLOPT_WRITEFUNCTION, &FtpCallbacks::discard);
    curlLibrary().easy_setopt(c, CURLOPT_HEADERFUNCTION, &FtpCallbacks::discard);
    curlLibrary().easy_setopt(c, CURLOPT_DEBUGFUNCTION, &FtpCallbacks::debug);
    curlLibrary().easy_setopt(c, CURLOPT_DEBUGDATA, this);
    curlLibrary().easy_setopt(c, CURLOPT_VERBOSE, 1L);
    if (m_options.explicitTls || m_options.implicitTls) {
        curlLibrary().easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curlLibrary().easy_setopt(c, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
        // TLS 1.2 at most: over TLS 1.3 common servers (vsftpd 3.0) answer most uploads with
        // "426 Failure reading network stream" because of how the data connection is closed.
        curlLibrary().easy_setopt(c, CURLOPT_SSLVERSION,
                                  static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                                      static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
        curlLibrary().easy_setopt(c, CURLOPT_SSL_VERIFYPEER, m_options.allowInsecureTls ? 0L : 1L);
        curlLibrary().easy_setopt(c, CURLOPT_SSL_VERIFYHOST, m_options.allowInsecureTls ? 0L : 2L);
        if (!m_limits.caFile.empty())
            curlLibrary().easy_setopt(c, CURLOPT_CAINFO, m_limits.caFile.c_str());
    }
    if (!m_options.tlsDomain.empty()) {
        // The URL names the certificate's host; the connection goes to the host's address.
        curlLibrary().easy_setopt(c, CURLOPT_CONNECT_TO, m_connectTo);
    }
    switch (m_options.dataMode) {
    case FtpDataMode::Active:
        curlLibrary().easy_setopt(c, CURLOPT_FTPPORT, "-");
        break;
    case FtpDataMode::ExtendedPassive:
        curlLibrary().easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
        break;
    case FtpDataMode::Passive:
        curlLibrary().easy_setopt(c, CURLOPT_FTP_USE_EPSV, 0L);
        break;
    }
    if (m_options.dataMode != FtpDataMode::Active)
        curlLibrary().easy_setopt(c, CURLOPT_FTP_SKIP_PASV_IP, m_options.passiveNatWorkaround ? 1L : 0L);
    m_checkDataAddress = m_options.dataMode != FtpDataMode::Active && !m_options.passiveNatWorkaround;
    curlLibrary().easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &FtpCallbacks::openSocket);
    curlLibrary().easy_setopt(c, CURLOPT_OPENSOCKETDATA, this);
    curlLibrary().easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &FtpCallbacks::closeSocket);
    curlLibrary().easy_setopt(c, CURLOPT_CLOSESOCKETDATA, this);
    if (m_resolve)
        curlLibrary().easy_setopt(c, CURLOPT_RESOLVE, m_resolve);
}

int FtpSession::transfer()
{
    if (!m_multi || curlLibrary().multi_add_handle(m_multi, m_curl) != CURLM_OK)
        return CURLE_FAILED_INIT;
    // Stays in the multi handle after the step, so that the connection can be asked about.
    m_inMulti = true;
    m_dataDue = false;
    m_dataStarting = false;
    int eagerTurns = 0;
    for (;;) {
        int running = 0;
        if (curlLibrary().multi_perform(m_multi, &running) != CURLM_OK)
            return CURLE_OUT_OF_MEMORY;
        int left = 0;
        while (CURLMsg* m = curlLibrary().multi_info_read(m_multi, &left))
            if (m->msg == CURLMSG_DONE && m->easy_handle == m_curl)
                return m->data.result;
        if (running == 0)
            return CURLE_OK;
        // libcurl 7.88 neither starts the data connection after the passive reply nor waits on it
        // while it connects until its next turn, which comes after a second when nothing else
        // happens: the turn comes here at once, and the wait ends once that socket is connected.
        // The first turns after the reply come without any wait (a millisecond each is most of a
        // small file's time on a near server); should libcurl still not open the socket, it gets
        // short waits instead of a busy loop.
        if (m_dataDue && eagerTurns < 4) {
            ++eagerTurns;
            continue;
        }
        // Over TLS the data connection counts as connected once its handshake is done, and the
        // server answers that only after the command that starts the transfer, which libcurl sends
        // once it has read the replies before it: they come on the control connection, which
        // libcurl does not watch meanwhile (it would wait a second per reply).
        curl_waitfd waits[2];
        unsigned extra = 0;
        if (m_connecting != CURL_SOCKET_BAD)
            waits[extra++] = {m_connecting, CURL_WAIT_POLLOUT, 0};
        if (m_dataStarting && m_controlSocket != CURL_SOCKET_BAD)
            waits[extra++] = {m_controlSocket, CURL_WAIT_POLLIN, 0};
        const int waitMs = m_dataDue ? 1 : 1000;
        if (curlLibrary().multi_poll(m_multi, extra ? waits : nullptr, extra, waitMs, nullptr) != CURLM_OK)
            return CURLE_OUT_OF_MEMORY;
        if (m_connecting != CURL_SOCKET_BAD && waits[0].revents)
            m_connecting = CURL_SOCKET_BAD;
    }
}

int FtpSession::perform()
{
    // Refused before libcurl resolves or connects anything.
    if (m_tunnelRefusal) {
        m_broken = true;
        return CURLE_COULDNT_CONNECT;
    }
    const CURLcode rc = static_cast<CURLcode>(transfer());
    m_dialogue.endStep();
    // After a failed step libcurl may or may not remember the folder it tried.
    if (m_stepFolder)
        m_curlFolder = rc == CURLE_OK ? m_stepFolder : std::nullopt;
    // The server's refusals leave the control connection ready for the next command; anything
    // else (a cancel, a timeout, a lost or half-read data connection) keeps it from the pool.
    switch (rc) {
    case CURLE_OK:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_QUOTE_ERROR:
    case CURLE_FTP_COULDNT_RETR_FILE:
        break;
    default:
        m_broken = true;
    }
    return rc;
}

bool FtpSession::stillConnected() const
{
    if (!reusable())
        return false;
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curlLibrary().easy_getinfo(m_curl, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
        socket == CURL_SOCKET_BAD)
        return false;
    // Between commands the server has nothing to say: anything readable is a close or a
    // timeout's notice.
    pollfd p{socket, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

void FtpSession::beginReusedOperation()
{
    m_folderUnchecked = true;
    m_dialogue.setLog(m_loginLog);
    m_dialogue.note("Reusing the connection to " + m_target.host + ":" + std::to_string(m_target.port) +
                    " made by an earlier operation");
}

Failure FtpSession::failure(const std::string& what, int code) const
{
    if (m_tunnelRefusal)
        return Failure{what + ": " + m_tunnelRefusal->message, ErrorKind::Tunnel};
    Failure f = plainFailure(what, code);
    return tunnelAware(m_target.host, m_target.port, std::move(f));
}

Failure FtpSession::plainFailure(const std::string& what, int code) const
{
    std::string detail;
    if (!m_refusedAddress.empty()) {
        detail = "the server named " + m_refusedAddress +
                 " for the data connection instead of its own address " + m_controlAddress +
                 "; turn on the passive NAT workaround to use the control connection's address";
    } else if (code == CURLE_LOGIN_DENIED) {
        detail = "authentication failed";
    } else {
        detail = m_errorBuffer[0] ? m_errorBuffer : curlLibrary().easy_strerror(static_cast<CURLcode>(code));
        // libcurl's text leaves out why a connect failed ("Connection refused", "No route to host").
        long osError = 0;
        if (code == CURLE_COULDNT_CONNECT &&
            curlLibrary().easy_getinfo(m_curl, CURLINFO_OS_ERRNO, &osError) == CURLE_OK && osError != 0)
            detail += std::string(" (") + std::strerror(static_cast<int>(osError)) + ")";
    }
    std::string text = what + ": " + detail;
    const std::string& reply = m_dialogue.lastReply();
    if (!reply.empty() && (reply[0] == '4' || reply[0] == '5'))
        text += " (server: " + reply + ")";
    // libcurl's text and the reply line carry the server's words: never a marker.
    return fail(escapeKnownHostPrefix(toValidUtf8(text)),
                m_refusedAddress.empty() ? kindOfCurlError(code) : ErrorKind::Protocol);
}

Outcome<void> FtpSession::open()
{
    if (m_opened)
        return {};
    if (!m_missingLibrary.empty())
        return fail(m_missingLibrary);
    if (!m_curl)
        return fail("FTP: could not start a connection");
    if (!m_validation.empty())
        return fail(m_validation);
    const std::string tls = m_options.implicitTls   ? "implicit TLS"
                            : m_options.explicitTls ? "explicit TLS"
                                                    : "no TLS";
    const char* mode = m_options.dataMode == FtpDataMode::Active            ? "active"
                       : m_options.dataMode == FtpDataMode::ExtendedPassive ? "extended passive"
                                                                            : "passive";
    m_dialogue.note("Connecting to " + m_target.host + ":" + std::to_string(m_target.port) + " (" + tls +
                    ", " + mode + " data connections)");
    const auto started = std::chrono::steady_clock::now();
    prepare("", Kind::Commands);
    curlLibrary().easy_setopt(m_curl, CURLOPT_NOBODY, 1L);
    curl_slist* quote = curlLibrary().slist_append(nullptr, "*FEAT");
    curlLibrary().easy_setopt(m_curl, CURLOPT_QUOTE, quote);
    m_dialogue.startCapture();
    const int rc = perform();
    const std::vector<std::string> features = m_dialogue.stopCapture();
    curlLibrary().slist_free_all(quote);
    if (rc != CURLE_OK)
        return failure("FTP connection to " + m_target.host + ":" + std::to_string(m_target.port) + " failed",
                       rc);
    if (const char* entry = nullptr;
        curlLibrary().easy_getinfo(m_curl, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry)
        m_entryPath = entry;
    if (!m_dialedControl.empty())
        m_controlAddress = m_dialedControl;
    else if (const char* ip = nullptr;
             curlLibrary().easy_getinfo(m_curl, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip)
        m_controlAddress = ip;
    for (const std::string& line : features) {
        const std::string l = lowerCopy(line);
        if (l.size() > 5 && l[0] == ' ' && l.compare(1, 4, "mlst") == 0)
            m_mlst = m_mlsd = true;
    }
    m_opened = true;
    m_loginTook = std::chrono::steady_clock::now() - started;
    m_loginLog = m_dialogue.log();
    return {};
}

Outcome<void> FtpSession::command(const std::string& line)
{
    return commands({line});
}

Outcome<void> FtpSession::commands(const std::vector<std::string>& lines)
{
    if (auto o = open(); !o)
        return o;
    prepare("", Kind::Commands);
    curlLibrary().easy_setopt(m_curl, CURLOPT_NOBODY, 1L);
    curl_slist* quote = nullptr;
    for (const std::string& line : lines)
        quote = curlLibrary().slist_append(quote, line.c_str());
    curlLibrary().easy_setopt(m_curl, CURLOPT_QUOTE, quote);
    const int rc = perform();
    curlLibrary().slist_free_all(quote);
    // A folder removed or moved may be the one libcurl remembers standing in.
    for (const std::string& line : lines)
        if (line.rfind("RMD ", 0) == 0 || line.rfind("RNFR ", 0) == 0)
            m_folderUnchecked = true;
    if (rc != CURLE_OK) {
        // The reply that refused names the command it answered, among those sent.
        std::string verbs;
        for (const std::string& line : lines)
            verbs += (verbs.empty() ? "" : "/") + line.substr(0, line.find(' '));
        return failure(verbs + " failed", rc);
    }
    return {};
}

Outcome<std::string> FtpSession::listText(const std::string& path)
{
    if (hasCommandBreak(path))
        return fail("FTP listing failed: the path holds a line break");
    if (auto o = open(); !o)
        return o.error().empty() ? fail("FTP listing failed") : o.failure();
    std::string text;
    const auto write = +[](char* data, size_t, size_t n, void* out) -> size_t {
        auto* s = static_cast<std::string*>(out);
        if (s->size() + n > kMaxListingBytes)
            return 0;
        s->append(data, n);
        return n;
    };
    // Dot files are part of a folder; servers that reject "-a" get a plain LIST.
    const std::vector<std::string> verbs =
        m_mlsd ? std::vector<std::string>{"MLSD"} : std::vector<std::string>{"LIST -a", "LIST"};
    int rc = CURLE_OK;
    for (const std::string& verb : verbs) {
        text.clear();
        prepare(absolute(path), Kind::Dir);
        curlLibrary().easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, verb.c_str());
        curlLibrary().easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, write);
        curlLibrary().easy_setopt(m_curl, CURLOPT_WRITEDATA, &text);
        rc = perform();
        if (rc == CURLE_OK)
            return text;
        if (rc != CURLE_FTP_COULDNT_RETR_FILE && rc != CURLE_QUOTE_ERROR)
            break;
    }
    return failure("FTP listing of " + path + " failed", rc);
}

Outcome<std::vector<RemoteEntry>> FtpSession::list(const std::string& path)
{
    Outcome<std::string> text = listText(path);
    if (!text)
        return text.failure();
    return FtpListParser::parse(text.value(), m_mlsd, path, nowMs());
}

bool FtpSession::dirExists(const std::string& absolutePath)
{
    prepare(absolutePath, Kind::Dir);
    curlLibrary().easy_setopt(m_curl, CURLOPT_NOBODY, 1L);
    return perform() == CURLE_OK;
}

Outcome<RemoteEntry> FtpSession::stat(const std::string& path)
{
    if (hasCommandBreak(path))
        return fail("FTP stat failed: the path holds a line break");
    if (auto o = open(); !o)
        return o.failure();
    const std::string abs = absolute(path);
    RemoteEntry e;
    e.name = remoteBaseName(path);
    e.path = path;
    if (m_mlst) {
        prepare("", Kind::Commands);
        curlLibrary().easy_setopt(m_curl, CURLOPT_NOBODY, 1L);
        curl_slist* quote = curlLibrary().slist_append(nullptr, ("MLST " + abs).c_str());
        curlLibrary().easy_setopt(m_curl, CURLOPT_QUOTE, quote);
        m_dialogue.startCapture();
        const int rc = perform();
        const std::vector<std::string> answer = m_dialogue.stopCapture();
        curlLibrary().slist_free_all(quote);
        if (rc != CURLE_OK)
            return failure("FTP stat of " + path + " failed: no such file or folder", rc);
        for (const std::string& line : answer) {
            if (line.empty() || line[0] != ' ')
                continue;
            if (auto facts = FtpListParser::parseMlsdLine(line.substr(1))) {
                e.isDir = facts->isDir;
                e.sizeBytes = facts->sizeBytes;
                e.modifiedEpochMs = facts->modifiedEpochMs;
                return e;
            }
        }
        return fail("FTP stat of " + path + " failed: the server's MLST reply could not be read");
    }
    prepare(abs, Kind::File);
    curlLibrary().easy_setopt(m_curl, CURLOPT_NOBODY, 1L);
    curlLibrary().easy_setopt(m_curl, CURLOPT_FILETIME, 1L);
    const int rc = perform();
    if (rc == CURLE_OK) {
        curl_off_t size = -1;
        curlLibrary().easy_getinfo(m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
        curl_off_t mtime = -1;
        curlLibrary().easy_getinfo(m_curl, CURLINFO_FILETIME_T, &mtime);
        e.sizeBytes = size > 0 ? size : 0;
        e.modifiedEpochMs = mtime > 0 ? static_cast<int64_t>(mtime) * 1000 : 0;
        return e;
    }
    Failure missing = failure("FTP stat of " + path + " failed: no such file or folder", rc);
    if (dirExists(abs)) {
        e.isDir = true;
        return e;
    }
    return missing;
}

Outcome<void> FtpSession::ensureDir(const std::string& absolutePath, int depth)
{
    // A folder that is there already is asked first, and MKD is sent as a command whose refusal
    // libcurl lets pass: after a refused command it closes the control connection, and the next
    // step would log in again. Whether the folder is there is asked afterwards.
    if (dirExists(absolutePath))
        return {};
    const auto make = [&](std::string& refusal) {
        if (Outcome<void> sent = command("*MKD " + absolutePath); !sent) {
            refusal = sent.error();
            return false;
        }
        const std::string answer = m_dialogue.lastReply();
        if (dirExists(absolutePath))
            return true;
        refusal = "MKD failed";
        if (!answer.empty() && (answer[0] == '4' || answer[0] == '5'))
            refusal += " (server: " + answer + ")";
        return false;
    };
    std::string refusal;
    if (make(refusal))
        return {};
    // A missing parent: make it, then try again.
    const std::string parent = remoteParent(absolutePath);
    if (depth < 64 && parent != absolutePath && parent != "/" && parent != "." && !dirExists(parent)) {
        if (auto p = ensureDir(parent, depth + 1); !p)
            return p;
        std::string again;
        if (make(again))
            return {};
    }
    return fail("Creating folder " + toValidUtf8(absolutePath) +
                " failed: " + escapeKnownHostPrefix(toValidUtf8(refusal)));
}

Outcome<void> FtpSession::mkdirs(const std::vector<std::string>& dirs)
{
    if (auto o = open(); !o)
        return o;
    for (const std::string& dir : dirs) {
        if (hasCommandBreak(dir))
            return fail("Creating a folder failed: the path holds a line break");
        std::string abs = absolute(dir);
        while (abs.size() > 1 && abs.back() == '/')
            abs.pop_back();
        if (abs.empty() || abs == "/" || abs == ".")
            continue;
        if (auto r = ensureDir(abs, 0); !r)
            return r;
    }
    return {};
}

} // namespace velkor::native
