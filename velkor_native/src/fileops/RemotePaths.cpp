/*
 * Checks remote names and paths, takes paths apart and builds new ones, all as plain byte strings
 * with "/" as the separator. The functions share no state and send no request, so a path can be
 * refused before a connection is used. Trailing slashes are dropped before a path is split, except
 * that a lone "/" is kept.
 */
#include "fileops/RemotePaths.h"

#include <algorithm>

namespace velkor::native {

bool isSafeRemoteName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // The explicit length 2 keeps the NUL in the search set; a view built from the bare literal
    // would end before it.
    return name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::string joinRemoteChild(std::string_view folder, std::string_view name)
{
    if (folder.empty() || folder == ".")
        return "./" + std::string(name);
    std::string out(folder);
    if (out.back() != '/')
        out += '/';
    out += name;
    return out;
}

std::string remoteBaseName(std::string_view path)
{
    // Stops at one character so that "/" is not emptied: "a/b//" gives "b", while "/" and "" give
    // an empty name.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string remoteParent(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path.empty() || path == "." || path == "/")
        return std::string(path.empty() ? "." : path);
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    // A slash at the front means the parent is the root: "/a" gives "/", where the cut below would
    // give an empty string.
    if (slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

std::string uploadTempPath(std::string_view remotePath, std::string_view tag)
{
    std::string_view path = remotePath;
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
    std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Room for ".", ".velkor-upload-" and the tag within 255 bytes; a cut never splits a UTF-8
    // sequence.
    constexpr size_t keep = 160;
    if (base.size() > keep) {
        size_t cut = keep;
        // base[cut] is the first byte dropped; while that is a continuation byte, the cut moves
        // back. A three-byte character at 158 to 160 is left out whole, with cut ending at 158.
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
            --cut;
        base = base.substr(0, cut);
    }
    return std::string(folder) + "." + std::string(base) + ".velkor-upload-" + std::string(tag);
}

bool hasCommandBreak(std::string_view path)
{
    return path.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool holdsReplacedBytes(std::string_view path)
{
    return path.find("\xEF\xBF\xBD") != std::string_view::npos;
}

std::optional<Failure> refuseReplacedName(std::string_view path)
{
    const size_t at = path.find("\xEF\xBF\xBD");
    if (at == std::string_view::npos)
        return std::nullopt;
    // The part of the path that holds it, which may be a folder on the way.
    const size_t slash = path.rfind('/', at);
    const size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    // With no later slash, find gives npos and min turns it into the end of the path.
    const size_t end = std::min(path.find('/', at), path.size());
    return fail("The name \"" + std::string(path.substr(begin, end - begin)) +
                "\" is not valid UTF-8 on the server; it cannot be opened from here.");
}

std::optional<Failure> refuseReplacedNames(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        if (std::optional<Failure> refused = refuseReplacedName(path))
            return refused;
    }
    return std::nullopt;
}

} // namespace velkor::native
