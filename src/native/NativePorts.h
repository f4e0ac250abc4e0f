#pragma once

#include <cstdint>
#include <functional>

#include <QByteArray>
#include <QString>

#include "contract/NativeEntryPoints.h"

namespace velkor {

// The bridge runtime's receive ports. The native library posts byte messages to a port number from
// any thread through post(); each port's messages are delivered on the UI thread, one at a time and
// in the order the port received them. A closed port takes nothing more: post() then answers false
// and messages still queued for it are dropped.
class NativePorts
{
public:
    using Receiver = std::function<void(QByteArray message)>;

    // The post function handed to the library. Copies the message.
    static bool post(int64_t port, const uint8_t* msg, intptr_t len);

    // Opens a port whose messages go to `receiver` on the UI thread. UI thread only.
    static qint64 open(Receiver receiver);
    static void close(qint64 port);
    static bool isOpen(qint64 port);
    static qsizetype openCount();

    // Exceptions that escape a receiver go here (the crash reporter's "platform" route); by default
    // they are written to the debug console.
    static void setFailureHandler(std::function<void(const QString&)> handler);

    // Runs `hook(nullptr)` when the application ends (each hook once, however often attached).
    // From then on posts answer false.
    static void attachShutdownHook(velkor_native_shutdown_fn hook);
};

} // namespace velkor
