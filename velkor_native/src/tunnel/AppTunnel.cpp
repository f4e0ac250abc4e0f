#include "tunnel/AppTunnel.h"

#include <chrono>
#include <utility>

#include "net/Dialer.h"
#include "net/TunnelRequirement.h"
#include "tunnel/TunnelDialer.h"
#include "tunnel/TunnelStack.h"
#include "tunnel/VpnLog.h"
#include "tunnel/WgDevice.h"

namespace velkor::native::wg {
namespace {

using namespace std::chrono_literals;

// Two handshake attempts (the retry comes after 5 s) before connect gives up.
constexpr auto kHandshakeWait = 8s;
constexpr const char* kDisconnected = "App Tunnel disconnected.";

std::mutex& mutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<AppTunnel::Running>& current()
{
    static std::shared_ptr<AppTunnel::Running> running;
    return running;
}

// Why the last tunnel that died went down, for the samples asked of it afterwards.
std::pair<std::string, std::string>& lastDeath()
{
    static std::pair<std::string, std::string> death;
    return death;
}

TextMap result(bool ok, std::string message)
{
    return TextMap{{"ok", ok ? "1" : "0"}, {"message", std::move(message)}};
}

void takeDown(const std::shared_ptr<AppTunnel::Running>& r, const std::string& why)
{
    if (!r)
        return;
    Dialer::install(nullptr);
    if (r->stack)
        r->stack->close();
    if (r->device)
        r->device->stop();
    VpnLog::write(r->id, why);
}

} // namespace

TextMap AppTunnel::validate(const std::string& configText)
{
    const ParseResult parsed = parseConfig(configText);
    if (!parsed.config)
        return result(false, parsed.problem);
    const std::size_t peers = parsed.config->peers.size();
    return result(true, "Valid WireGuard config with " + std::to_string(peers) +
                            (peers == 1 ? " peer." : " peers."));
}

TextMap AppTunnel::connect(const std::string& id, const std::string& name, const std::string& configText)
{
    std::lock_guard lock(mutex());
    takeDown(std::exchange(current(), nullptr), "disconnected: another tunnel is connecting");
    // Selected from here until the app disconnects it, also after a failed connect or a drop, as
    // the app's own check has it: the kill switch goes on blocking. Until the tunnel is up,
    // connections that need it fail at once.
    TunnelRequirement::setTunnelSelected(true);
    TunnelRequirement::forgetCarried();
    lastDeath() = {};
    ParseResult parsed = parseConfig(configText);
    if (!parsed.config) {
        VpnLog::write(id, "config refused: " + parsed.problem);
        return result(false, parsed.problem);
    }
    VpnLog::write(id, "connecting \"" + name.substr(0, 80) + "\"");
    std::uint32_t address = 0;
    for (const IpPrefix& p : parsed.config->addresses) {
        if (!p.v6) {
            address = p.v4NetworkOrder();
            break;
        }
    }
    const std::uint16_t mtu = parsed.config->mtu;
    auto running = std::make_shared<Running>();
    running->id = id;
    running->name = name;
    running->device = std::make_shared<WgDevice>(id, std::move(*parsed.config));
    running->stack = std::make_shared<TunnelStack>(running->device);
    if (std::string failure = running->stack->attach(address, mtu); !failure.empty()) {
        VpnLog::write(id, "error: " + failure);
        return result(false, failure);
    }
    std::weak_ptr<TunnelStack> stack = running->stack;
    if (auto failure = running->device->start(
            [stack](std::vector<std::vector<std::uint8_t>>& packets) {
                if (auto s = stack.lock())
                    s->input(packets);
            },
            // The connections it carried end now, not when the next sample is asked for.
            [stack] {
                if (auto s = stack.lock())
                    s->close();
            })) {
        takeDown(running, "error: " + *failure);
        return result(false, *failure);
    }
    if (!running->device->waitForHandshake(kHandshakeWait)) {
        const std::string message = "No handshake with the peer within 8 s: check the keys and the endpoint.";
        takeDown(running, "error: " + message);
        return result(false, message);
    }
    Dialer::install(std::make_shared<TunnelDialer>(running->device, running->stack));
    current() = running;
    VpnLog::write(id, "connected");
    return result(true, "Connected");
}

TextMap AppTunnel::disconnect(const std::string& id)
{
    std::lock_guard lock(mutex());
    if (current() && current()->id != id)
        return result(true, "Disconnected");
    TunnelRequirement::setTunnelSelected(false);
    TunnelRequirement::forgetCarried();
    if (current())
        takeDown(std::exchange(current(), nullptr), "disconnected");
    return result(true, "Disconnected");
}

TextMap AppTunnel::stats(const std::string& id)
{
    std::shared_ptr<Running> r;
    {
        std::lock_guard lock(mutex());
        r = current();
    }
    if (!r || r->id != id) {
        std::lock_guard lock(mutex());
        const std::string message = lastDeath().first == id ? lastDeath().second : kDisconnected;
        return TextMap{{"ok", "0"}, {"message", message}, {"rxBytes", "0"}, {"txBytes", "0"}};
    }
    WgDevice::Stats s = r->device->stats();
    // The tunnel's stack stopped on what came through it: nothing is carried any more.
    if (const std::string failure = r->stack->failure(); !failure.empty()) {
        s.up = false;
        s.dead = true;
        s.message = failure;
    }
    if (s.dead) {
        // Nothing is carried any more. Connections the policy does not hold to the tunnel go their
        // own way; the ones it carried never go direct (net/TunnelRequirement.h).
        std::lock_guard lock(mutex());
        if (current() == r) {
            takeDown(std::exchange(current(), nullptr), "disconnected: " + s.message);
            lastDeath() = {id, s.message};
        }
    }
    TextMap map{{"ok", s.up ? "1" : "0"},
                {"message", s.message},
                {"rxBytes", std::to_string(s.rx)},
                {"txBytes", std::to_string(s.tx)}};
    if (s.handshakeAgeSecs)
        map.emplace_back("lastHandshakeAgeSecs", std::to_string(*s.handshakeAgeSecs));
    return map;
}

bool AppTunnel::isCurrent(const std::string& id)
{
    std::lock_guard lock(mutex());
    return current() && current()->id == id;
}

void AppTunnel::shutdown()
{
    std::lock_guard lock(mutex());
    takeDown(std::exchange(current(), nullptr), "disconnected: the app is closing");
    TunnelRequirement::setTunnelSelected(false);
}

} // namespace velkor::native::wg
