#include "fileops/RemotePaths.h"

namespace velkor::native {

bool isSafeRemoteName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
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
    if (slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

bool hasCommandBreak(std::string_view path)
{
    return path.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

} // namespace velkor::native
