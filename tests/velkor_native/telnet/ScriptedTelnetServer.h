/*
 * Plays the server side of a raw TCP connection on the loopback address, for one client at a time.
 * The constructor already listens, so a client may connect before accept() is called; accept()
 * must have returned true before anything is written, flooded or read. Bytes read are kept for the
 * life of the object.
 */
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

namespace velkor::test {

// A scripted server that shows the exact bytes of the negotiation, which a daemon cannot.
class ScriptedServer
{
public:
    ScriptedServer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero, so the kernel picks a free one; getsockname below finds out which.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 1);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    ~ScriptedServer()
    {
        if (m_client >= 0)
            ::close(m_client);
        ::close(m_listen);
    }
    std::uint16_t port() const { return m_port; }
    bool accept()
    {
        pollfd p{m_listen, POLLIN, 0};
        // Gives up after 5 s, so a client that never connects fails the test instead of hanging
        // it.
        if (::poll(&p, 1, 5000) != 1)
            return false;
        m_client = ::accept(m_listen, nullptr, nullptr);
        return m_client >= 0;
    }
    // MSG_NOSIGNAL because writing to a client that has gone would otherwise kill the process with
    // SIGPIPE.
    void write(const std::string& bytes) { ::send(m_client, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Sends `pattern` over and over, never reading, until the socket has taken nothing for
    // `stall` or `cap` bytes went out; returns how many did.
    std::size_t floodUntilStalled(const std::string& pattern, std::size_t cap,
                                  std::chrono::milliseconds stall)
    {
        std::string block;
        // The pattern must not be empty, or this loop never ends.
        while (block.size() < 64 * 1024)
            block += pattern;
        std::size_t sent = 0;
        // The cap is checked before a send, so the result can pass it by up to one block.
        while (sent < cap) {
            pollfd p{m_client, POLLOUT, 0};
            if (::poll(&p, 1, int(stall.count())) != 1 || !(p.revents & POLLOUT))
                break;
            const ssize_t n = ::send(m_client, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    continue;
                break;
            }
            sent += std::size_t(n);
        }
        return sent;
    }
    // Reads until `expected` has arrived (or 5 s passed) and returns everything read so far.
    std::string readUntil(const std::string& expected)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Text kept from earlier calls counts too: asking again for something already read returns
        // at once.
        while (m_read.find(expected) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_client, POLLIN, 0};
            if (::poll(&p, 1, 100) == 1) {
                char buf[4096];
                const ssize_t n = ::recv(m_client, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                m_read.append(buf, static_cast<std::size_t>(n));
            }
        }
        return m_read;
    }
    void closeClient()
    {
        ::close(m_client);
        // Keeps the destructor from closing a descriptor number that may belong to something else
        // by then.
        m_client = -1;
    }

private:
    int m_listen = -1;
    int m_client = -1;
    std::uint16_t m_port = 0;
    std::string m_read;
};

} // namespace velkor::test
