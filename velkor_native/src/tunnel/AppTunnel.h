#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/NativeTypes.h"
#include "tunnel/WgConfig.h"

namespace velkor::native::wg {

class WgDevice;
class TunnelStack;

// The one App Tunnel of the process: its device and stack, and the dialer it installs while up.
// Connecting another tunnel takes the running one down first.
class AppTunnel
{
public:
    static TextMap validate(const std::string& configText);
    static TextMap connect(const std::string& id, const std::string& name, const std::string& configText);
    static TextMap disconnect(const std::string& id);
    static TextMap stats(const std::string& id);
    // True while the tunnel of this id is the current one (up or still handshaking).
    static bool isCurrent(const std::string& id);
    static void shutdown();

    struct Running
    {
        std::string id;
        std::string name;
        std::shared_ptr<WgDevice> device;
        std::shared_ptr<TunnelStack> stack;
    };
};

} // namespace velkor::native::wg
