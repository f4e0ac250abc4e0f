/*
 * Builds the quoted word byte by byte; an empty value becomes '' and so remains an argument.
 */
#include "ssh/ShellQuote.h"

namespace velkor::native {

std::string shellQuote(std::string_view value)
{
    std::string out = "'";
    for (const char c : value) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

} // namespace velkor::native
