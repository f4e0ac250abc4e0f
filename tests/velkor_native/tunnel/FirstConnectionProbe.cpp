// A process of its own for the first-connection tests: connects the App Tunnel with the config in
// argv[1], then at once opens argv[4] connections to argv[2]:argv[3] through it, each speaking
// first ("ping N\n") and reading the server's answer, which is the ping echoed; with a fifth
// argument "half-close", each ends its side after the ping and takes any answer, printed as
// "answer: TEXT". Prints one line per connection and a summary ("empty E of C"); exit code 0 when
// the tunnel came up.
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "core/NativeTypes.h"
#include "net/Dialer.h"
#include "tunnel/AppTunnel.h"

using namespace velkor::native;
using namespace std::chrono_literals;

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s CONFIG HOST PORT COUNT [half-close]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1]);
    const std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const TextMap up = wg::AppTunnel::connect("probe", "Probe", config);
    for (const auto& [key, value] : up) {
        if (key == "ok" && value != "1") {
            std::printf("no tunnel\n");
            return 1;
        }
    }
    const int count = std::stoi(argv[4]);
    const bool halfClose = argc == 6 && std::string(argv[5]) == "half-close";
    int empty = 0;
    for (int i = 0; i < count; ++i) {
        const auto started = std::chrono::steady_clock::now();
        DialRequest request{argv[2], static_cast<std::uint16_t>(std::stoi(argv[3])),
                            std::chrono::steady_clock::now() + 20s};
        request.blocking = true;
        const Dialed d = dial(request);
        if (!d.ok()) {
            std::printf("connection %d: not connected: %s\n", i, d.error.failure.message.c_str());
            ++empty;
            continue;
        }
        const timeval wait{10, 0};
        ::setsockopt(d.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        const std::string ping = "ping " + std::to_string(i) + "\n";
        const bool sent =
            ::send(d.fd, ping.data(), ping.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ping.size());
        if (halfClose)
            ::shutdown(d.fd, SHUT_WR);
        std::string answer;
        char chunk[256];
        for (;;) {
            const ssize_t n = ::recv(d.fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            answer.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(d.fd);
        const auto ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        const bool ok = sent && (halfClose ? !answer.empty() : answer == ping);
        if (!ok)
            ++empty;
        std::printf("connection %d: %s after %.1f ms (%zu bytes back)\n", i, ok ? "answered" : "EMPTY", ms,
                    answer.size());
        if (halfClose)
            std::printf("answer: %s", answer.c_str());
    }
    std::printf("empty %d of %d\n", empty, count);
    wg::AppTunnel::shutdown();
    return 0;
}
