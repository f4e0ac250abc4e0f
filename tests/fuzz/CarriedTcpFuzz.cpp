// A TCP connection carried by the tunnel's stack, driven past its handshake by what a server
// through the tunnel sends (windows, options, acknowledgements, data, resets, FINs) and by what
// the protocol's end of the connection does (writes, reads, shutdown, close), with lwIP's timer
// between. Nothing a server sends may stop the stack (a failed lwIP assertion stops it), and
// nothing may crash or overrun (ASan, UBSan).
//
// The input: the server's answer to our SYN (its window, its option list), then records of one
// byte of kind and its fields. Sequence and acknowledgement numbers are given as distances from
// what the connection has reached, so that most segments land in or near its windows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tunnel/TunnelStack.h"
#include "tunnel/VpnLog.h"

#include "InnerTcp.h"

using namespace velkor::native::wg;
using namespace velkor::test::inner;

namespace {

constexpr int kRounds = 512;

struct Reader
{
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    bool more() const { return at < size; }
    std::uint8_t u8() { return at < size ? data[at++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() << 8 | u8()); }
    std::span<const std::uint8_t> bytes(std::size_t n)
    {
        n = std::min(n, size - at);
        const std::span<const std::uint8_t> s(data + at, n);
        at += n;
        return s;
    }
};

} // namespace

// The stack logs each connection it refuses or ends (tunnel/VpnLog.h): into a folder of the
// run's own, where a folder under the log's name takes nothing, so that millions of inputs fill
// no disk.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static std::string folder =
        (std::filesystem::temp_directory_path() / "velkor-fuzz-carried-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr)
        return 0;
    ::setenv("TMPDIR", folder.c_str(), 1);
    std::error_code ec;
    std::filesystem::create_directory(VpnLog::path(), ec);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader in{data, size};
    Sent sent;
    const TunnelStack::Send send = [&sent](std::span<const std::uint8_t> packet) { sent.note(packet); };
    auto stack = std::make_unique<TunnelStack>("fuzz", send, false);
    if (!stack->attach(kOurs, 1420).empty())
        __builtin_trap();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    ::fcntl(pair[0], F_SETFL, O_NONBLOCK);
    int error = 0;
    const auto carried = stack->begin(kServer, kServerPort, pair[1], error);
    if (!carried || !sent.any)
        __builtin_trap();

    // The server's answer to the SYN.
    std::uint32_t serverNext = 0x10000000u + in.u16();
    const std::uint16_t openingWindow = in.u16();
    const auto openingOptions = in.bytes(in.u8() % 41);
    std::vector<std::vector<std::uint8_t>> batch{
        segment(sent.localPort, serverNext - 1, sent.isn + 1, kSyn | kAck, openingWindow, openingOptions, 0)};
    stack->input(batch);
    const auto connected = stack->await(carried, std::chrono::steady_clock::now(), {});
    bool protocolOpen = true;
    if (connected.error != 0) {
        ::close(pair[1]);
    } else {
        static std::vector<std::uint8_t> buffer(64 * 1024, 'x');
        // Enough rounds for any sequence worth finding; more only make an input slow.
        for (int round = 0; round < kRounds && in.more() && stack->failure().empty(); ++round) {
            const std::uint8_t kind = in.u8();
            switch (kind % 8) {
            case 0:
            case 1:
            case 2: {
                // A segment: flags, distances of seq and ack, window, options, payload length.
                const std::uint8_t flags = in.u8();
                const auto seqDistance = static_cast<std::int16_t>(in.u16());
                const auto ackDistance = static_cast<std::int16_t>(in.u16());
                const std::uint16_t window = in.u16();
                const auto options = in.bytes(in.u8() % 41);
                const std::size_t payload = std::size_t(in.u8()) * (kind % 8 == 2 ? 8 : 1);
                const std::uint32_t seq = serverNext + static_cast<std::uint32_t>(seqDistance);
                batch = {segment(sent.localPort, seq, sent.max + static_cast<std::uint32_t>(ackDistance),
                                 flags, window, options, payload)};
                if (seqDistance == 0)
                    serverNext += static_cast<std::uint32_t>(payload) + ((flags & kFin) ? 1 : 0);
                stack->input(batch);
                break;
            }
            case 3: {
                // Several in-order segments in one batch, acknowledging everything, as a bulk sender.
                const std::uint8_t count = in.u8() % 16 + 1;
                const std::uint16_t window = in.u16();
                const std::size_t payload = std::size_t(in.u8()) * 8;
                batch.clear();
                for (int i = 0; i < count; ++i) {
                    batch.push_back(segment(sent.localPort, serverNext, sent.max, kAck, window, {}, payload));
                    serverNext += static_cast<std::uint32_t>(payload);
                }
                stack->input(batch);
                break;
            }
            case 4: {
                if (!protocolOpen)
                    break;
                const std::size_t n = std::size_t(in.u8() + 1) * 256;
                [[maybe_unused]] auto w = ::send(pair[0], buffer.data(), n, MSG_DONTWAIT | MSG_NOSIGNAL);
                break;
            }
            case 5:
                if (protocolOpen) {
                    while (::recv(pair[0], buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
                    }
                }
                break;
            case 6: {
                const std::uint8_t how = in.u8();
                if (protocolOpen && how % 2 == 0) {
                    ::shutdown(pair[0], SHUT_WR);
                } else if (protocolOpen) {
                    ::close(pair[0]);
                    protocolOpen = false;
                }
                break;
            }
            default: {
                const int ticks = in.u8() % 8;
                for (int i = 0; i < ticks; ++i)
                    stack->tick();
                break;
            }
            }
            stack->serveOnce();
        }
    }
    // No segment of a server stops the stack.
    if (!stack->failure().empty())
        __builtin_trap();
    stack->close();
    if (protocolOpen)
        ::close(pair[0]);
    return 0;
}
