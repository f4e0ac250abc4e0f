#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velkor::native {

// Length of the longest prefix of data that does not end inside an unfinished UTF-8 sequence.
// The rest (at most 3 bytes) is held back until more bytes arrive. Invalid bytes are not held:
// the app replaces them, and holding them would stall output for nothing.
std::size_t utf8CompletePrefix(std::string_view data);

// The text as valid UTF-8: every malformed sequence becomes U+FFFD.
std::string toValidUtf8(std::string_view text);

// Cuts a byte stream into chunks that end on UTF-8 boundaries.
class Utf8Chunker
{
public:
    // Appends data and returns what can be sent now (possibly empty).
    std::string take(std::string data);
    // What is still held back, for the end of the stream.
    std::string flush();

private:
    std::string m_carry;
};

} // namespace velkor::native
