#pragma once

#include <functional>
#include <string>

namespace velkor::native {

// The TCP connect of RDP sessions, made by the library's dialer, so that FreeRDP is handed a
// socket we can shut down:
// FreeRDP 2 blocks without end on a server that accepts and stays silent, and reports a refused
// connection only as a failed transport.
struct RdpSocket
{
    int fd = -1;
    std::string error; // when fd < 0: why, as the end of "RDP connection to ... failed: "

    // Tries each address of host in turn within timeoutMs; stops early when cancelled() says so.
    static RdpSocket connect(const std::string& host, unsigned port, int timeoutMs,
                             const std::function<bool()>& cancelled);
    // Makes blocked reads and writes on the socket fail at once; the descriptor stays open.
    static void shutdown(int fd);
    static int duplicate(int fd);
    static void close(int fd);
};

} // namespace velkor::native
