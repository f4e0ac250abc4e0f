#include "tunnel/lwip/LwipPort.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <sodium.h>

extern "C" {
#include "lwip/ip_addr.h"
#include "velkor_lwip_hooks.h"
}

namespace velkor::native::wg {
namespace {

void randomBytes(void* out, std::size_t n)
{
    auto* p = static_cast<unsigned char*>(out);
    while (n > 0) {
        const ssize_t got = ::getrandom(p, n, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // The kernel's generator is always there on the systems we run on; libsodium's
            // falls back to it the same way.
            randombytes_buf(p, n);
            return;
        }
        p += got;
        n -= static_cast<std::size_t>(got);
    }
}

} // namespace

LwipAssertion::LwipAssertion(std::string message, int line, std::string file)
    : m_what("lwIP assertion \"" + message + "\" at " + file.substr(file.rfind('/') + 1) + ":" +
             std::to_string(line))
{}

std::mutex& lwipLock()
{
    static std::mutex m;
    return m;
}

} // namespace velkor::native::wg

extern "C" {

void velkor_lwip_assertion_failed(const char* message, int line, const char* file)
{
    throw velkor::native::wg::LwipAssertion(message ? message : "", line, file ? file : "");
}

unsigned int velkor_lwip_random(void)
{
    unsigned int value = 0;
    velkor::native::wg::randomBytes(&value, sizeof value);
    return value;
}

u32_t velkor_lwip_tcp_isn(const ip_addr_t* local, u16_t localPort, const ip_addr_t* remote, u16_t remotePort)
{
    // RFC 6528: a clock of 4 us ticks plus a keyed hash of the four values, with a key from the
    // system's CSPRNG, so that nobody can guess the numbers of a connection from another one.
    static const auto key = [] {
        std::array<unsigned char, crypto_shorthash_KEYBYTES> k{};
        velkor::native::wg::randomBytes(k.data(), k.size());
        return k;
    }();
    unsigned char tuple[12] = {};
    const u32_t l = ip_addr_get_ip4_u32(local);
    const u32_t r = ip_addr_get_ip4_u32(remote);
    std::memcpy(tuple, &l, 4);
    std::memcpy(tuple + 4, &r, 4);
    std::memcpy(tuple + 8, &localPort, 2);
    std::memcpy(tuple + 10, &remotePort, 2);
    unsigned char hash[crypto_shorthash_BYTES] = {};
    crypto_shorthash(hash, tuple, sizeof tuple, key.data());
    u32_t offset = 0;
    std::memcpy(&offset, hash, sizeof offset);
    const auto ticks = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count() /
                       4;
    return static_cast<u32_t>(ticks) + offset;
}

} // extern "C"
