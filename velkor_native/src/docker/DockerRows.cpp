/*
 * Builds the docker command lines and turns what they print into row structs. A parse function
 * passes the output to parseRows, where jsonRows first cuts it into JSON objects and a small
 * lambda then maps each object to a row through text and field. Nesting is checked before the JSON
 * library sees the text, because parsing, printing and asText all recurse. A key that a row lacks
 * becomes an empty text, while output that is not JSON of the expected shape fails the whole
 * listing. No state is kept between calls.
 */
#include "docker/DockerRows.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <initializer_list>

#include <nlohmann/json.hpp>

#include "common/Utf8.h"
#include "ssh/ShellQuote.h"

namespace velkor::native {
namespace {

using Json = nlohmann::json;

// These words go into the command line unquoted, so an entry must be a plain docker subcommand
// without characters that mean something to a shell.
constexpr std::array<std::string_view, 5> containerActions = {"start", "stop", "restart", "kill", "rm"};

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has. The casts matter too: tolower is undefined for a negative char.
bool sameKey(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Keys are tried in the order given, so the first spelling wins wherever it stands in the row. The
// pointer leads into row and lives no longer than it does. Null means that no key matched; a key
// holding JSON null still gives a pointer. The row must be an object, since key() throws for other
// values.
const Json* field(const Json& row, std::initializer_list<std::string_view> keys)
{
    for (const std::string_view key : keys)
        for (auto it = row.begin(); it != row.end(); ++it)
            if (sameKey(it.key(), key))
                return &*it;
    return nullptr;
}

std::string portText(const Json& port)
{
    // podman: {"host_ip": "", "container_port": 80, "host_port": 8080, "range": 1, "protocol": "tcp"}
    auto get = [&](std::string_view key) -> std::string {
        const Json* v = field(port, {key});
        if (!v || v->is_null())
            return {};
        return v->is_string() ? v->get<std::string>()
                              : v->dump(-1, ' ', false, Json::error_handler_t::replace);
    };
    std::string hostIp = get("host_ip");
    if (hostIp.empty())
        hostIp = "0.0.0.0";
    return hostIp + ":" + get("host_port") + "->" + get("container_port") + "/" + get("protocol");
}

// Flattens a value of whatever type into one text, with null and a missing key both giving "". It
// calls itself for nested arrays, which is bounded only because jsonRows has refused deep input
// beforehand.
std::string asText(const Json* value)
{
    if (!value || value->is_null())
        return {};
    if (value->is_string())
        return value->get<std::string>();
    if (value->is_boolean())
        return value->get<bool>() ? "true" : "false";
    if (value->is_number())
        return value->dump(-1, ' ', false, Json::error_handler_t::replace);
    if (value->is_array()) {
        std::string joined;
        // Objects inside an array are read as port mappings and joined with ", "; other items are
        // joined with "," alone, so ["a","b"] gives "a,b".
        for (const Json& item : *value) {
            if (!joined.empty())
                joined += item.is_object() ? ", " : ",";
            joined += item.is_object() ? portText(item) : asText(&item);
        }
        return joined;
    }
    return value->dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string text(const Json& row, std::initializer_list<std::string_view> keys)
{
    return asText(field(row, keys));
}

// The cut counts bytes and can fall inside a multi-byte character, so the text goes through
// toValidUtf8 after it, not before.
std::string shortened(std::string_view s)
{
    std::string line(s.substr(0, 200));
    return toValidUtf8(line);
}

// Docker's rows nest a few levels at most; reading and printing a value recurses once a level,
// so deeper text from a host is refused before it is parsed.
constexpr int kMaxNesting = 64;

// Counts open brackets in one pass without recursion. It does not validate: malformed text may
// pass here and is left to the parser. 64 open levels are accepted and the 65th bracket is
// refused.
bool nestsTooDeep(std::string_view text)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and brackets behind it are not counted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNesting)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Stray closing brackets do not take the depth below zero; otherwise they would buy
            // room for extra levels later in the text.
            --depth;
        }
    }
    return false;
}

// Rows are one JSON object a line (Docker) or one array of objects (podman).
SshResult<std::vector<Json>> jsonRows(std::string_view output)
{
    std::vector<Json> rows;
    std::string_view rest = output;
    // The first character that is not blank decides the format, so leading whitespace has to go
    // first.
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())))
        rest.remove_prefix(1);
    if (rest.starts_with("[")) {
        if (nestsTooDeep(rest))
            return SshError{SshErrorKind::Protocol,
                            "Unexpected output from docker: the output nests too deep"};
        // With exceptions turned off, malformed text gives a discarded value, which is not an
        // array and so ends in the error below.
        Json all = Json::parse(rest, nullptr, false);
        if (!all.is_array())
            return SshError{SshErrorKind::Protocol, "Unexpected output from docker: " + shortened(rest)};
        // Items that are not objects are skipped here, whereas in the line format such a line
        // fails the listing.
        for (Json& row : all)
            if (row.is_object())
                rows.push_back(std::move(row));
        return rows;
    }
    // Empty output never enters this loop and gives an empty list, not an error.
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        // A last line without a newline takes the whole rest; otherwise the newline is removed
        // along with the line, so each pass shortens the rest and the loop ends.
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.remove_suffix(1);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())))
            line.remove_prefix(1);
        if (line.empty())
            continue;
        if (nestsTooDeep(line))
            return SshError{SshErrorKind::Protocol,
                            "Unexpected output from docker: the output nests too deep"};
        Json row = Json::parse(line, nullptr, false);
        if (!row.is_object())
            return SshError{SshErrorKind::Protocol, "Unexpected output from docker: " + shortened(line)};
        rows.push_back(std::move(row));
    }
    return rows;
}

// Keeps the order of the output and returns either all rows or the error, never a partial list.
// The callback can rely on getting a JSON object.
template<typename Row, typename Make>
SshResult<std::vector<Row>> parseRows(std::string_view output, Make make)
{
    auto rows = jsonRows(output);
    if (!rows)
        return rows.error();
    std::vector<Row> out;
    out.reserve(rows->size());
    for (const Json& row : rows.value())
        out.push_back(make(row));
    return out;
}

// podman names an image "registry/repo:tag" in a list instead of giving repository and tag.
void splitImageName(const std::string& name, std::string& repository, std::string& tag)
{
    // A colon before the last slash belongs to a registry port. "host:5000/app" has its colon at 4
    // and its slash at 9, so it stays whole with the tag "latest"; "host:5000/app:1.2" splits at
    // the second colon.
    const std::size_t colon = name.rfind(':');
    const std::size_t slash = name.rfind('/');
    if (colon == std::string::npos || (slash != std::string::npos && colon < slash)) {
        repository = name;
        tag = "latest";
        return;
    }
    repository = name.substr(0, colon);
    tag = name.substr(colon + 1);
}

} // namespace

std::string dockerContainersCommand()
{
    // Without -a stopped containers would be left out, and those are the ones to start. The single
    // quotes keep the template one shell word despite its space.
    return "docker ps -a --format '{{json .}}'";
}
std::string dockerImagesCommand()
{
    return "docker images --format '{{json .}}'";
}
std::string dockerNetworksCommand()
{
    return "docker network ls --format '{{json .}}'";
}
std::string dockerVolumesCommand()
{
    return "docker volume ls --format '{{json .}}'";
}

SshResult<std::string> dockerContainerActionCommand(std::string_view containerId, std::string_view action)
{
    // The match is exact, case included, and it is what allows the action to be joined to the
    // command without quoting.
    if (std::find(containerActions.begin(), containerActions.end(), action) == containerActions.end())
        return SshError{SshErrorKind::Input, "Unknown container action: " + toValidUtf8(std::string(action))};
    if (containerId.empty())
        return SshError{SshErrorKind::Input, "No container given"};
    // A NUL would cut the command short on its way to the server; other control bytes are in no id.
    if (std::any_of(containerId.begin(), containerId.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return SshError{SshErrorKind::Input, "The container id holds a control character"};
    return "docker " + std::string(action) + " -- " + shellQuote(containerId);
}

std::string dockerHumanSize(double bytes)
{
    static constexpr std::array<const char*, 7> units = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
    std::size_t unit = 0;
    // The second condition stops at the last unit, so larger values stay in EB. 4260000 is divided
    // twice to 4.26 and prints as "4.26MB".
    while (bytes >= 1000 && unit + 1 < units.size()) {
        bytes /= 1000;
        ++unit;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g%s", bytes, units[unit]);
    return buf;
}

SshResult<std::vector<DockerContainer>> parseDockerContainers(std::string_view output)
{
    // The values fill the struct by position, so their order has to follow the order of its
    // members.
    return parseRows<DockerContainer>(output, [](const Json& r) {
        return DockerContainer{text(r, {"ID", "Id"}), text(r, {"Names"}),  text(r, {"Image"}),
                               text(r, {"State"}),    text(r, {"Status"}), text(r, {"CreatedAt", "Created"}),
                               text(r, {"Ports"})};
    });
}

SshResult<std::vector<DockerImage>> parseDockerImages(std::string_view output)
{
    return parseRows<DockerImage>(output, [](const Json& r) {
        DockerImage row{text(r, {"ID", "Id"}),
                        text(r, {"Repository"}),
                        text(r, {"Tag"}),
                        {},
                        text(r, {"CreatedAt", "Created"})};
        // Tests for the key itself, not for an empty text, so the name list is used only when the
        // row has no repository field.
        if (!field(r, {"Repository"})) {
            const Json* names = field(r, {"Names", "RepoTags"});
            // Only the first name is used, so an image with several names still gives one row.
            if (names && names->is_array() && !names->empty() && names->front().is_string())
                splitImageName(names->front().get<std::string>(), row.repository, row.tag);
            else
                row.repository = row.tag = "<none>";
        }
        const Json* size = field(r, {"Size"});
        // A number is taken as a byte count and formatted; a text is already in display form and
        // passes unchanged.
        row.size = size && size->is_number() ? dockerHumanSize(size->get<double>()) : asText(size);
        return row;
    });
}

SshResult<std::vector<DockerNetwork>> parseDockerNetworks(std::string_view output)
{
    return parseRows<DockerNetwork>(output, [](const Json& r) {
        return DockerNetwork{text(r, {"ID", "Id"}), text(r, {"Name"}), text(r, {"Driver"}),
                             text(r, {"Scope"})};
    });
}

SshResult<std::vector<DockerVolume>> parseDockerVolumes(std::string_view output)
{
    return parseRows<DockerVolume>(output, [](const Json& r) {
        return DockerVolume{text(r, {"Name"}), text(r, {"Driver"}), text(r, {"Mountpoint"})};
    });
}

} // namespace velkor::native
