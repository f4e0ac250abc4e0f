#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "fileops/RemoteEntry.h"

namespace velkor::native {

// Readers of FTP folder listings. Entries come back with their name only; the caller fills in
// the path. Lines that are no entry ("total 12", ".", "..", garbage) give nothing.
class FtpListParser
{
public:
    // One line of an MLSD reply: "type=file;size=12;modify=20240105143000; name".
    static std::optional<RemoteEntry> parseMlsdLine(std::string_view line);
    // One line of a LIST reply in the Unix ("-rw-r--r-- 1 u g 12 Jan  5 14:30 name") or the
    // DOS form ("01-05-24  02:30PM  <DIR>  name"). nowEpochMs places Unix dates without a year.
    static std::optional<RemoteEntry> parseListLine(std::string_view line, int64_t nowEpochMs);

    // A whole reply; entries whose names are unsafe for a local path are dropped.
    static std::vector<RemoteEntry> parse(std::string_view text, bool mlsd, std::string_view folder,
                                          int64_t nowEpochMs);
};

} // namespace velkor::native
