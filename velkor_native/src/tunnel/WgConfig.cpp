/*
 * Turns the text of a WireGuard config into a Config, or into one problem message. A single-use
 * Parser cuts the text into lines, strips comments and blanks, and hands each remaining line to
 * the handler of its section. Handlers report through fail(), which stores the message and ends
 * the run. What can only be judged on the whole text waits for finish(). Messages quote input only
 * after a check on its characters and length.
 */
#include "tunnel/WgConfig.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace velkor::native::wg {
namespace {

// Whitespace here includes '\r', so lines with CRLF ends parse like those with LF. The cast
// matters: std::isspace has undefined behaviour for a negative char, which a byte above 127 can
// be.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A key or section name short and plain enough to repeat in a message: pasted text that is not
// one (a private key on a line of its own, a header run into its first line) is never quoted.
bool isPlainWord(std::string_view s)
{
    if (s.empty() || s.size() > 24)
        return false;
    for (const char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Reads decimal, or hex after 0x: "0x1F90" gives 8080. The whole text must be digits, so a sign or
// a blank yields nothing, as does a value over max. A bare "0x" is too short for the hex branch
// and fails in decimal at the 'x'.
std::optional<unsigned long> number(std::string_view s, unsigned long max)
{
    unsigned long v = 0;
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    if (s.empty())
        return std::nullopt;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (ec != std::errc() || end != s.data() + s.size() || v > max)
        return std::nullopt;
    return v;
}

// Calls each(item) for the comma-separated items; false stops at the first item it refuses.
template<typename Each> bool forEachItem(std::string_view list, Each each)
{
    // An empty list still makes one call, with an empty item, and "a," makes two, the second
    // empty; the callback decides whether that is an error.
    while (true) {
        const auto comma = list.find(',');
        const std::string_view item = trim(list.substr(0, comma));
        if (!each(item))
            return false;
        if (comma == std::string_view::npos)
            return true;
        list.remove_prefix(comma + 1);
    }
}

// "host:port" or "[v6]:port".
bool parseEndpoint(std::string_view text, std::string& host, std::uint16_t& port)
{
    std::string_view h;
    std::string_view p;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        h = text.substr(1, close - 1);
        p = text.substr(close + 2);
    } else {
        // Splitting at the last colon leaves any earlier one in h, and that is refused: in
        // "fd00::1:51820" nothing tells where the address ends, so IPv6 needs the brackets.
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos)
            return false;
        h = text.substr(0, colon);
        p = text.substr(colon + 1);
        if (h.find(':') != std::string_view::npos)
            return false;
    }
    // Both outputs are written only after every check passes, so a refused endpoint leaves them as
    // they were. Port 0 is refused.
    const auto n = number(p, 65535);
    if (h.empty() || !n || *n == 0 || h.find_first_of(" \t[]") != std::string_view::npos)
        return false;
    host = std::string(h);
    port = static_cast<std::uint16_t>(*n);
    return true;
}

// Holds the state of one pass. The two flags record for finish() what has been seen, since
// m_section moves on with each header.
class Parser
{
public:
    ParseResult run(std::string_view text)
    {
        std::size_t pos = 0;
        for (int lineNo = 1;; ++lineNo) {
            const auto nl = text.find('\n', pos);
            std::string_view line = text.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
            if (const auto hash = line.find('#'); hash != std::string_view::npos)
                line = line.substr(0, hash);
            line = trim(line);
            if (!line.empty() && !parseLine(lineNo, line))
                return {std::nullopt, m_problem};
            if (nl == std::string_view::npos)
                break;
            pos = nl + 1;
        }
        if (!finish())
            return {std::nullopt, m_problem};
        // Config declares its copy constructor and destructor but no move, so this copies; the
        // parser's own m_config is wiped by ~Config when the parser goes, on the failing returns
        // as well.
        return {std::move(m_config), {}};
    }

private:
    enum class Section
    {
        None,
        Interface,
        Peer
    };

    bool fail(int line, const std::string& what)
    {
        m_problem = line > 0 ? "Line " + std::to_string(line) + ": " + what : what;
        return false;
    }

    bool parseLine(int line, std::string_view text)
    {
        if (text.front() == '[') {
            // A repeated [Interface] goes on filling the same fields, while each [Peer] starts a
            // new entry. The comparison is with the whole line, so blanks inside the brackets make
            // the name unknown.
            const std::string name = lower(text);
            if (name == "[interface]") {
                m_section = Section::Interface;
                m_sawInterface = true;
            } else if (name == "[peer]") {
                m_section = Section::Peer;
                m_config.peers.push_back(PeerConfig{});
                m_config.peers.back().line = line;
            } else if (name.rfind("[interface]", 0) == 0 || name.rfind("[peer]", 0) == 0) {
                return fail(line, "a section header stands alone on its line.");
            } else {
                // Only a plain word is repeated: a pasted line may hold a key.
                const std::string inner =
                    name.size() > 2 && name.back() == ']' ? name.substr(1, name.size() - 2) : std::string();
                return fail(line, (isPlainWord(inner)
                                       ? "unknown section [" + std::string(text.substr(1, inner.size())) + "]"
                                       : std::string("unknown section")) +
                                      " (expected [Interface] or [Peer]).");
            }
            return true;
        }
        // The first '=' splits the line, so the one that ends a base64 key stays in the value.
        const auto eq = text.find('=');
        if (eq == std::string_view::npos)
            return fail(line, "expected \"Key = Value\" or a section header.");
        const std::string key = lower(trim(text.substr(0, eq)));
        const std::string_view value = trim(text.substr(eq + 1));
        if (m_section == Section::None)
            return fail(line, (isPlainWord(key) ? "\"" + key + "\"" : std::string("a line")) +
                                  " comes before any [Interface] or [Peer] section.");
        if (key.empty())
            return fail(line, "a value without a key.");
        return m_section == Section::Interface ? interfaceKey(line, key, value) : peerKey(line, key, value);
    }

    bool keyValue(int line, const char* name, std::string_view value, Key& out)
    {
        const auto key = keyFromBase64(value);
        if (!key)
            return fail(line, std::string(name) + " is not a valid key (44 base64 characters for 32 bytes).");
        out = *key;
        return true;
    }

    // Entries are appended, so several Address or AllowedIPs lines add up. An empty value is
    // accepted and adds nothing, whereas an empty item between commas goes to IpPrefix::parse like
    // any other.
    bool prefixList(int line, const char* name, std::string_view value, std::vector<IpPrefix>& out,
                    bool allowPrefix)
    {
        std::string bad;
        const bool ok = forEachItem(value, [&](std::string_view item) {
            if (item.empty() && value.empty())
                return true;
            const auto p = IpPrefix::parse(item, allowPrefix);
            if (!p) {
                // A bad entry is quoted only when it is made of address characters and at most 60
                // long; a 32-byte key pasted in hex has 64 digits and stays out of the message.
                bad = item.size() <= 60 &&
                              item.find_first_not_of("0123456789abcdefABCDEF.:/") == std::string_view::npos
                          ? " \"" + std::string(item) + "\""
                          : std::string();
                return false;
            }
            out.push_back(*p);
            return true;
        });
        if (!ok)
            return fail(line, std::string(name) + " has an invalid entry" + bad + ".");
        return true;
    }

    bool interfaceKey(int line, const std::string& key, std::string_view value)
    {
        if (key == "privatekey") {
            if (!keyValue(line, "PrivateKey", value, m_config.privateKey))
                return false;
            m_hasPrivateKey = true;
            return true;
        }
        if (key == "listenport") {
            const auto n = number(value, 65535);
            if (!n)
                return fail(line, "ListenPort must be a port number (0 to 65535).");
            m_config.listenPort = static_cast<std::uint16_t>(*n);
            return true;
        }
        // Checked but not stored, as Config has no field for it. Table, SaveConfig and the up and
        // down commands below are likewise accepted and dropped, so none of those commands run
        // from here.
        if (key == "fwmark") {
            if (lower(value) == "off" || number(value, 0xffffffffu))
                return true;
            return fail(line, "FwMark must be a number or \"off\".");
        }
        if (key == "address")
            return prefixList(line, "Address", value, m_config.addresses, true);
        if (key == "dns") {
            // The quick-start script takes names among the servers as search domains.
            return forEachItem(value, [&](std::string_view item) {
                if (const auto p = IpPrefix::parse(item, false))
                    m_config.dnsServers.push_back(*p);
                return true;
            });
        }
        if (key == "mtu") {
            // The lower limit of 576 also means a parsed MTU cannot be 0, so mtu == 0 in the
            // result tells that the config gave none.
            const auto n = number(value, 65535);
            if (!n || *n < 576)
                return fail(line, "MTU must be a number from 576 to 65535.");
            m_config.mtu = static_cast<std::uint16_t>(*n);
            return true;
        }
        if (key == "table") {
            const std::string v = lower(value);
            if (v.empty())
                return fail(line, "Table needs a value.");
            return true;
        }
        if (key == "saveconfig") {
            const std::string v = lower(value);
            if (v == "true" || v == "false")
                return true;
            return fail(line, "SaveConfig must be true or false.");
        }
        if (key == "preup" || key == "postup" || key == "predown" || key == "postdown")
            return true;
        return fail(line, (isPlainWord(key) ? "unknown key \"" + key + "\"" : std::string("unknown key")) +
                              " in [Interface].");
    }

    bool peerKey(int line, const std::string& key, std::string_view value)
    {
        // back() is valid because Section::Peer is set only together with a push_back, and the
        // parser removes no peer.
        PeerConfig& peer = m_config.peers.back();
        if (key == "publickey") {
            if (!keyValue(line, "PublicKey", value, peer.publicKey))
                return false;
            return true;
        }
        if (key == "presharedkey") {
            Key k{};
            if (!keyValue(line, "PresharedKey", value, k))
                return false;
            peer.presharedKey = k;
            return true;
        }
        if (key == "allowedips")
            return prefixList(line, "AllowedIPs", value, peer.allowedIps, true);
        if (key == "endpoint") {
            if (!parseEndpoint(value, peer.endpointHost, peer.endpointPort))
                return fail(line, "Endpoint must be host:port (an IPv6 address in brackets).");
            return true;
        }
        if (key == "persistentkeepalive") {
            if (lower(value) == "off") {
                peer.persistentKeepalive = 0;
                return true;
            }
            const auto n = number(value, 65535);
            if (!n)
                return fail(line, "PersistentKeepalive must be \"off\" or seconds (0 to 65535).");
            peer.persistentKeepalive = static_cast<std::uint16_t>(*n);
            return true;
        }
        return fail(line, (isPlainWord(key) ? "unknown key \"" + key + "\"" : std::string("unknown key")) +
                              " in [Peer].");
    }

    // Keys may come in any order within a section, so a missing one shows only here. The first
    // check to fail gives the message, so a config with several gaps reports one at a time.
    bool finish()
    {
        if (!m_sawInterface)
            return fail(0, "The config has no [Interface] section.");
        if (!m_hasPrivateKey)
            return fail(0, "The [Interface] section has no PrivateKey.");
        for (const PeerConfig& peer : m_config.peers) {
            if (peer.publicKey == Key{})
                return fail(peer.line, "this [Peer] section has no PublicKey.");
        }
        const bool hasV4 = std::any_of(m_config.addresses.begin(), m_config.addresses.end(),
                                       [](const IpPrefix& p) { return !p.v6; });
        if (!hasV4)
            return fail(0, "The [Interface] section has no IPv4 Address; the App Tunnel needs one.");
        if (m_config.peers.empty())
            return fail(0, "The config has no [Peer] section.");
        // An empty host means that no Endpoint line was read, as parseEndpoint refuses an empty
        // one.
        for (const PeerConfig& peer : m_config.peers) {
            if (peer.endpointHost.empty())
                return fail(peer.line, "this [Peer] section has no Endpoint; the App Tunnel needs one.");
        }
        return true;
    }

    Config m_config;
    Section m_section = Section::None;
    bool m_sawInterface = false;
    bool m_hasPrivateKey = false;
    std::string m_problem;
};

} // namespace

// Each copy wipes its own keys when it ends. sodium_memzero is used since a plain memset just
// before destruction may be optimized away.
Config::~Config()
{
    sodium_memzero(privateKey.data(), privateKey.size());
    for (PeerConfig& p : peers) {
        if (p.presharedKey)
            sodium_memzero(p.presharedKey->data(), p.presharedKey->size());
    }
}

std::optional<Key> keyFromBase64(std::string_view text)
{
    if (text.size() != 44 || text[43] != '=')
        return std::nullopt;
    Key key{};
    std::uint32_t acc = 0;
    int bits = 0;
    std::size_t out = 0;
    // Six bits enter per character and a byte leaves once eight are there: after two characters 12
    // bits are held, one byte goes out and 4 stay. acc thus never holds more than 12 bits, and 258
    // bits make 32 whole bytes, which keeps out within the array.
    for (std::size_t i = 0; i < 43; ++i) {
        const int v = base64Value(text[i]);
        if (v < 0)
            return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            key[out++] = static_cast<std::uint8_t>(acc >> bits);
            acc &= (1u << bits) - 1;
        }
    }
    // 43 characters carry 258 bits: the two left over must be zero, as only one text encodes a key.
    if (out != 32 || acc != 0)
        return std::nullopt;
    return key;
}

// A fresh Parser per call keeps no state between configs, and the result owns its strings, so text
// need only live until the return.
ParseResult parseConfig(std::string_view text)
{
    return Parser{}.run(text);
}

} // namespace velkor::native::wg
