#pragma once

#include <QString>

namespace velkor {

// Where one session's connection stands. Only its transitions matter; it is never stored.
enum class ConnectionStatus
{
    Connecting,
    Connected,
    Disconnected,
    Error,
};

// "ConnectionStatus.connecting", ...
QString enumTextForm(ConnectionStatus status);

} // namespace velkor
