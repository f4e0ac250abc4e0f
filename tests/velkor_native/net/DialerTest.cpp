/*
 * Dials loopback sockets through DirectDialer and checks the Dialed that comes back: the
 * descriptor's state on success; stage, kind and message on failure. One helper builds the
 * requests and another closes descriptors at scope end. The failure case depends on its order,
 * because the listener whose queue it fills must still be full for the two cancelled dials after
 * it.
 */
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>

#include <gtest/gtest.h>

#include <vector>

#include "net/DirectDialer.h"
#include "net/LoopbackListener.h"

namespace velkor::native::test {
namespace {

using namespace std::chrono_literals;

// The deadline is a point in time fixed here, not when the dial starts, so build each request
// right before using it.
DialRequest to(uint16_t port, std::chrono::milliseconds within = 5s, std::string host = "127.0.0.1")
{
    return DialRequest{
        .host = std::move(host), .port = port, .deadline = std::chrono::steady_clock::now() + within};
}

struct Closer
{
    explicit Closer(int f) : fd(f) {}
    ~Closer()
    {
        // Zero is a valid descriptor; only negative ones, such as the -1 of a failed eventfd, are
        // skipped.
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};

TEST(Dialer, ConnectsToAListeningPortWithNoDelayAndCloseOnExec)
{
    LoopbackListener listener;
    DirectDialer dialer;
    // Even the non-blocking socket must come back already connected, so both modes share every
    // check and differ only in O_NONBLOCK.
    for (const bool blocking : {false, true}) {
        DialRequest request = to(listener.port());
        request.blocking = blocking;
        const Dialed dialed = dialer.dial(request);
        ASSERT_TRUE(dialed.ok()) << dialed.error.failure.message;
        Closer closer(dialed.fd);
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        ASSERT_EQ(::getpeername(dialed.fd, reinterpret_cast<sockaddr*>(&peer), &len), 0) << "connected";
        EXPECT_EQ(ntohs(peer.sin_port), listener.port());
        int noDelay = 0;
        // getpeername wrote the address size into len, so it is set again for the int.
        len = sizeof noDelay;
        ::getsockopt(dialed.fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &len);
        EXPECT_NE(noDelay, 0);
        EXPECT_TRUE(::fcntl(dialed.fd, F_GETFD) & FD_CLOEXEC);
        EXPECT_EQ((::fcntl(dialed.fd, F_GETFL) & O_NONBLOCK) == 0, blocking);
    }
}

// Every way a dial fails: its stage, the kind the app is told, and the text the connecting code
// shows (the same the sessions showed before they dialed through here).
TEST(Dialer, FailuresCarryStageKindAndText)
{
    DirectDialer dialer;
    // Bound but not listening: the port stays reserved for the test, and a connect to it is
    // refused at once.
    LoopbackListener refusing(0, false);
    const std::string refusedWhere = "127.0.0.1:" + std::to_string(refusing.port());
    const Dialed refused = dialer.dial(to(refusing.port()));
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.error.stage, DialError::Stage::Connect);
    EXPECT_EQ(refused.error.code, ECONNREFUSED);
    EXPECT_EQ(refused.error.failure.kind, ErrorKind::Network);
    EXPECT_EQ(refused.error.failure.message, "Could not connect to " + refusedWhere + ": Connection refused");

    // The .invalid domain is reserved and never resolves; port 23 only shows up in the message.
    const Dialed unknown = dialer.dial(to(23, 5s, "no-such-host.invalid"));
    EXPECT_EQ(unknown.error.stage, DialError::Stage::Resolve);
    EXPECT_EQ(unknown.error.failure.kind, ErrorKind::Network);
    // rfind from position 0 is a prefix test, as the resolver's own words after it can vary.
    EXPECT_EQ(unknown.error.failure.message.rfind("Could not connect to no-such-host.invalid:23: ", 0), 0u)
        << unknown.error.failure.message;

    // A listener whose accept queue is full drops further handshakes: the connect can only end
    // at the deadline. Filling the queue takes as many connects as the kernel lets in.
    LoopbackListener full(0);
    std::vector<Closer> queued;
    Dialed last;
    // Nothing accepts, so queued connects stay queued. Only the failing dial waits out its 300ms,
    // and it ends the loop.
    for (int i = 0; i < 16; ++i) {
        last = dialer.dial(to(full.port(), 300ms));
        if (!last.ok())
            break;
        queued.emplace_back(last.fd);
    }
    EXPECT_FALSE(queued.empty()) << "the first connects are queued";
    EXPECT_EQ(last.error.stage, DialError::Stage::Timeout);
    EXPECT_EQ(last.error.failure.kind, ErrorKind::Network);
    EXPECT_EQ(last.error.failure.message, "Timed out connecting to 127.0.0.1:" + std::to_string(full.port()));

    // Cancelled while waiting on that queue: by the check alone, and woken by a descriptor.
    int asked = 0;
    // With 60s to go, the deadline cannot be what ends this dial.
    DialRequest cancelled = to(full.port(), 60s);
    // Answers false twice and true from the third call on, so the dialer has to keep asking while
    // it waits.
    cancelled.cancelled = [&asked] { return ++asked > 2; };
    const Dialed byCheck = dialer.dial(cancelled);
    EXPECT_EQ(byCheck.error.stage, DialError::Stage::Cancelled);
    EXPECT_EQ(byCheck.error.failure.kind, ErrorKind::Cancelled);
    EXPECT_EQ(byCheck.error.failure.message,
              "Cancelled while connecting to 127.0.0.1:" + std::to_string(full.port()));

    // The counter starts at 1, so the descriptor is readable before the dial begins.
    Closer wake(::eventfd(1, EFD_CLOEXEC));
    DialRequest woken = to(full.port(), 60s);
    woken.wakeFd = wake.fd;
    bool sawWake = false;
    woken.cancelled = [&] {
        uint64_t value = 0;
        // The read empties the counter and another would block, so sawWake short-circuits later
        // calls.
        sawWake = sawWake || ::read(wake.fd, &value, sizeof value) == sizeof value;
        return sawWake;
    };
    EXPECT_EQ(dialer.dial(woken).error.stage, DialError::Stage::Cancelled);
}

TEST(Dialer, SocketForAnAddressIsUnconnectedAndKeepsTheAddress)
{
    LoopbackListener listener;
    sockaddr_storage address{};
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    in->sin_family = AF_INET;
    in->sin_port = htons(listener.port());
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(sockaddr_in);
    DirectDialer dialer;
    const Dialed socket = dialer.socketFor(to(listener.port()), address, length);
    ASSERT_TRUE(socket.ok()) << socket.error.failure.message;
    Closer closer(socket.fd);
    EXPECT_EQ(length, sizeof(sockaddr_in));
    // in still points into address, so this reads the port as the call left it.
    EXPECT_EQ(ntohs(in->sin_port), listener.port());
    EXPECT_TRUE(::fcntl(socket.fd, F_GETFD) & FD_CLOEXEC);
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    // getpeername fails on a socket without a peer, so nonzero is the pass.
    EXPECT_NE(::getpeername(socket.fd, reinterpret_cast<sockaddr*>(&peer), &len), 0)
        << "the caller connects it";
}

} // namespace
} // namespace velkor::native::test
