#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <QString>

#include "core/model/Json.h"

namespace velkor {

// The members of one record object as JsonReader reads them, without a tree: texts stay in the
// input where they hold no escapes, arrays and objects stay in the input as their checked text
// (a tree is made of one only when a caller asks), scalars are small trees. One instance is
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
        // An array or object: its bytes in the input, already checked to be valid JSON.
        std::string_view inputValue;
        Json value;            // a scalar that is not a text (a null is a null here too); stale otherwise
        mutable Json madeTree; // a text, array or object as a tree, made on first need
        mutable bool treeMade = false;

        std::string_view text() const { return textInBuffer ? std::string_view(textBuffer) : inputText; }
        bool isNull() const { return !isText && inputValue.empty() && value.is_null(); }
        // The value as a tree; a text, array or object becomes one on first call.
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
    // A short text as a QString shared with earlier records of the list that held the same bytes
    // (lists repeat their user names, groups and kinds): no allocation on a repeat.
    QString sharedText(std::string_view utf8) const;

private:
    static constexpr std::size_t kSharedUpTo = 32;
    static constexpr std::size_t kSharedSlots = 1024;
    struct Shared
    {
        std::string utf8;
        QString text;
    };
    static std::size_t slot(std::string_view key);
    Field& reset(Field& field);

    std::vector<Field> m_fields; // the first m_size belong to the current object
    std::size_t m_size = 0;
    mutable std::size_t m_cursor = 0;
    // Keys seen in the current object, by hash: a duplicate is searched for only on a hit.
    std::array<std::uint64_t, 16> m_seen{};
    // Texts made so far, one per slot by hash; a newer text takes the place of an older one.
    mutable std::vector<Shared> m_shared;
};

} // namespace velkor
