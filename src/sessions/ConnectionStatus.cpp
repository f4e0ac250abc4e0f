/*
 * Turns a connection status into its fixed text form, with the error text for a value outside the
 * enum.
 */
#include "sessions/ConnectionStatus.h"

namespace velkor {

QString enumTextForm(ConnectionStatus status)
{
    switch (status) {
    case ConnectionStatus::Connecting:
        return QStringLiteral("ConnectionStatus.connecting");
    case ConnectionStatus::Connected:
        return QStringLiteral("ConnectionStatus.connected");
    case ConnectionStatus::Disconnected:
        return QStringLiteral("ConnectionStatus.disconnected");
    case ConnectionStatus::Error:
        return QStringLiteral("ConnectionStatus.error");
    }
    // Reached only by a value that matches no enumerator.
    return QStringLiteral("ConnectionStatus.error");
}

} // namespace velkor
