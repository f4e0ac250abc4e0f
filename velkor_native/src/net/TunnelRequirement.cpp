/*
 * Keeps the routing policy in one process-wide state and answers whether a host must go through
 * the tunnel. Setters record the default mode, the kill switch, the mode per host, whether a
 * tunnel is selected and which hosts it carried; required combines them. Host names go through
 * keyOf on the way in and on lookup, so both sides match.
 */
#include "net/TunnelRequirement.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>
#include <unordered_map>

#include "common/Utf8.h"

namespace velkor::native {
namespace {

// The mutex guards all the other fields; each method that reads or changes them locks it first.
struct State
{
    std::mutex mutex;
    RouteMode defaultMode = RouteMode::Prefer;
    bool killSwitch = false;
    bool selected = false;
    std::unordered_map<std::string, RouteMode> hosts;
    std::set<std::string> carried;
};

State& state()
{
    static State s;
    return s;
}

// Host texts compare as the app's check compares them: trimmed, any case.
std::string keyOf(std::string_view host)
{
    // Takes unsigned char because isspace is undefined for negative char values, which bytes above
    // 127 can be.
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!host.empty() && blank(static_cast<unsigned char>(host.front())))
        host.remove_prefix(1);
    while (!host.empty() && blank(static_cast<unsigned char>(host.back())))
        host.remove_suffix(1);
    std::string key(host);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

// The app names hosts by the thousands at most; a flood of names must not grow without end.
constexpr std::size_t kMaxHosts = 100000;

} // namespace

RouteMode routeModeNamed(std::string_view name)
{
    const std::string key = keyOf(name);
    if (key == "system")
        return RouteMode::System;
    if (key == "require")
        return RouteMode::Require;
    return RouteMode::Prefer;
}

void TunnelRequirement::setPolicy(RouteMode defaultMode, bool killSwitch)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.defaultMode = defaultMode;
    s.killSwitch = killSwitch;
}

void TunnelRequirement::setHostMode(std::string_view host, RouteMode mode)
{
    State& s = state();
    const std::string key = keyOf(host);
    std::lock_guard lock(s.mutex);
    // Only a new name can trigger the clearing; updating a known one never does. After it, hosts
    // follow the default mode until their mode is set again.
    if (s.hosts.size() >= kMaxHosts && !s.hosts.contains(key))
        s.hosts.clear();
    s.hosts[key] = mode;
    // A fresh admission ends the hold that an earlier tunnel connection put on this host.
    s.carried.erase(key);
}

void TunnelRequirement::setTunnelSelected(bool selected)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.selected = selected;
}

void TunnelRequirement::noteCarried(std::string_view host)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    // At the limit new names are not added, while those already held stay.
    if (s.carried.size() < kMaxHosts)
        s.carried.insert(keyOf(host));
}

void TunnelRequirement::forgetCarried()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.carried.clear();
}

bool TunnelRequirement::required(std::string_view host)
{
    State& s = state();
    const std::string key = keyOf(host);
    std::lock_guard lock(s.mutex);
    // Comes before the mode, so a carried host needs the tunnel even if its mode is System.
    if (s.carried.contains(key))
        return true;
    // A host without a mode of its own takes the default.
    const auto known = s.hosts.find(key);
    const RouteMode mode = known != s.hosts.end() ? known->second : s.defaultMode;
    switch (mode) {
    case RouteMode::System:
        return false;
    case RouteMode::Require:
        return true;
    case RouteMode::Prefer:
        break;
    }
    // Reached for Prefer only. With the kill switch on and a tunnel selected the host must use the
    // tunnel; with either one off it may go direct.
    return s.killSwitch && s.selected;
}

Failure TunnelRequirement::notConnected(const std::string& where)
{
    return Failure{toValidUtf8("Not connecting to " + where +
                               ": it must go through the App Tunnel, which is not connected."),
                   ErrorKind::Tunnel};
}

Failure TunnelRequirement::wentDown(const std::string& where)
{
    return Failure{toValidUtf8("The connection to " + where +
                               " ended: the App Tunnel that carried it is not connected any more."),
                   ErrorKind::Tunnel};
}

void TunnelRequirement::reset()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.defaultMode = RouteMode::Prefer;
    s.killSwitch = false;
    s.selected = false;
    s.hosts.clear();
    s.carried.clear();
}

} // namespace velkor::native
