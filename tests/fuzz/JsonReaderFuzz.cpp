// The one-pass JSON reader of the preferences file and the stored lists, against nlohmann's
// parser on any bytes: the same verdict and the same value, and walking the top array element by
// element agrees with reading it whole, and so does walking a top object member by member with
// its texts unescaped in place, far behind or right behind the reader. Only nesting beyond the
// reader's limit may differ.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <QByteArrayView>

#include "core/model/JsonFieldReader.h"
#include "core/model/JsonReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using velkor::Json;
    using velkor::JsonReader;
    const char* begin = reinterpret_cast<const char*>(data);
    const char* end = begin + size;
    Json ours;
    const bool accepted = JsonReader::parse(begin, end, ours);
    if (velkor::jsonNestsDeeperThan(QByteArrayView(begin, qsizetype(size)), JsonReader::kMaxDepth - 1))
        return 0;
    const Json reference = Json::parse(begin, end, nullptr, false);
    if (accepted == reference.is_discarded())
        __builtin_trap();
    if (accepted && ours.dump() != reference.dump())
        __builtin_trap();

    JsonReader walker(begin, end);
    if (walker.enterTopArray()) {
        Json all = Json::array();
        Json element;
        while (walker.nextElement(element))
            all.push_back(element);
        const bool whole = walker.finish();
        if (whole != accepted || (whole && all.dump() != ours.dump()))
            __builtin_trap();
    }

    // In place over a copy: even members' texts go to the front of the buffer (the writer far
    // behind), odd ones over themselves (the writer one byte behind).
    std::vector<char> copy(begin, end);
    JsonReader members(copy.data(), copy.data() + copy.size());
    if (members.enterObject()) {
        Json all = Json::object();
        bool first = true;
        std::string_view name;
        int index = 0;
        bool read = true;
        while (read && members.nextMember(first, name)) {
            Json& value = all[std::string(name)];
            if (members.atText()) {
                char* out = index % 2 == 0 ? copy.data() : const_cast<char*>(members.position());
                std::size_t textSize = 0;
                read = members.readTextInPlace(out, textSize);
                if (read)
                    value = std::string(out, textSize);
            } else {
                read = members.readValue(value, 1);
            }
            ++index;
        }
        const bool whole = read && !members.failed() && members.finish();
        if (whole != accepted || (whole && all.dump() != ours.dump()))
            __builtin_trap();
    }
    return 0;
}
