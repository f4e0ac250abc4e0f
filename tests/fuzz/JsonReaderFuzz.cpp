// The one-pass JSON reader of the preferences file and the stored lists, against nlohmann's
// parser on any bytes: the same verdict and the same value, and walking the top array element by
// element agrees with reading it whole. Only nesting beyond the reader's limit may differ.
#include <cstddef>
#include <cstdint>
#include <string>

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
    return 0;
}
