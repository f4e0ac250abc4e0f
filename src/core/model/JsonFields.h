#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/model/Json.h"

namespace velkor {

// The members of one record object as JsonReader reads them, without a tree: texts stay in the
// input where they hold no escapes, other values are small trees of their own. One instance is
// reused for every element of a list, so after the first record nothing is allocated for the
// scalars. Of duplicate keys the last value wins, as in a parsed object.
class JsonFields
{
public:
    struct Field
    {
        std::string key;
        bool isText = false;
        bool textInBuffer = false;
        std::string_view inputText; // the text's bytes in the input, when it needed no unescaping
        std::string textBuffer;     // the unescaped text otherwise
        Json value;                 // a value that is not a text (a null is a null here too)
        mutable Json textTree;      // the text as a tree, made only when a caller needs one
        mutable bool textTreeMade = false;

        std::string_view text() const { return textInBuffer ? std::string_view(textBuffer) : inputText; }
        // The value as a tree; a text becomes one on first call.
        const Json& tree() const;
    };

    // Starts the next object.
    void clear();
    // The field to fill for key: a fresh one, or the earlier one of the same key, emptied.
    Field& add(std::string_view key);
    // The field of key, nullptr when the object has none. Readers usually ask in the order the
    // fields were written, so the search starts after the field found last.
    const Field* find(std::string_view key) const;
    std::size_t size() const { return m_size; }

private:
    static std::size_t slot(std::string_view key);
    Field& reset(Field& field);

    std::vector<Field> m_fields; // the first m_size belong to the current object
    std::size_t m_size = 0;
    mutable std::size_t m_cursor = 0;
    // Keys seen in the current object, by hash: a duplicate is searched for only on a hit.
    std::array<std::uint64_t, 16> m_seen{};
};

} // namespace velkor
