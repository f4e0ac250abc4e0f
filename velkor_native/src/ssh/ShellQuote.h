#pragma once

#include <string>
#include <string_view>

namespace velkor::native {

// One word for a POSIX shell: in single quotes, each ' written as '\''. Every value that goes
// into a remote command line passes through here.
std::string shellQuote(std::string_view value);

} // namespace velkor::native
