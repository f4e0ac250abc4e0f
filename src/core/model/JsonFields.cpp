/*
 * Holds the members of one JSON object at a time in fields that are reused from record to record.
 * For each object clear() comes first, then add() for each key, then find(). Texts and nested
 * values may be views into the input, so the input must outlive their use. find() and sharedText()
 * change the cursor and the text cache although they are const, so one instance can't be read from
 * several threads without a lock.
 */
#include "core/model/JsonFields.h"

#include "core/model/JsonReader.h"

namespace velkor {

const Json& JsonFields::Field::tree() const
{
    // A scalar already is its own tree; only texts, arrays and objects need one made.
    if (!isText && inputValue.empty())
        return value;
    if (!treeMade) {
        if (isText)
            madeTree = std::string(text());
        else
            JsonReader::parse(inputValue.data(), inputValue.data() + inputValue.size(), madeTree);
        treeMade = true;
    }
    return madeTree;
}

void JsonFields::clear()
{
    // The Field objects stay in m_fields so that their strings keep their memory; entries from
    // m_size on are stale and must not be read.
    m_size = 0;
    m_cursor = 0;
    m_seen.fill(0);
}

std::size_t JsonFields::slot(std::string_view key)
{
    // Cheap on purpose: a collision only costs a search of this object's keys.
    if (key.empty())
        return 0;
    const auto first = static_cast<unsigned char>(key.front());
    const auto last = static_cast<unsigned char>(key.back());
    const auto middle = static_cast<unsigned char>(key[key.size() / 2]);
    // Gives one of 1024 bits. For "id" it is 2*131 + 105*31 + 100*7 + 100 = 4317, modulo 1024 =
    // 221: bit 29 of word 3.
    return (key.size() * 131 + first * 31 + middle * 7 + last) % (64 * std::tuple_size_v<decltype(m_seen)>);
}

JsonFields::Field& JsonFields::reset(Field& field)
{
    field.isText = false;
    field.textInBuffer = false;
    field.inputText = {};
    field.inputValue = {};
    // value is left as it was: only a scalar member reads it, and the reader sets it first.
    field.treeMade = false;
    return field;
}

JsonFields::Field& JsonFields::add(std::string_view key)
{
    const std::size_t s = slot(key);
    std::uint64_t& word = m_seen[s / 64];
    const std::uint64_t bit = std::uint64_t(1) << (s % 64);
    // A set bit means a duplicate or just a collision. A duplicate is emptied and refilled in its
    // old place; after a collision the search finds nothing and the key is appended below.
    if (word & bit) {
        for (std::size_t i = 0; i < m_size; ++i) {
            if (m_fields[i].key == key)
                return reset(m_fields[i]);
        }
    }
    word |= bit;
    if (m_size == m_fields.size())
        m_fields.emplace_back();
    Field& field = m_fields[m_size++];
    // The records of a list mostly write their keys in the same order.
    if (field.key != key)
        field.key.assign(key);
    return reset(field);
}

QString JsonFields::sharedText(std::string_view utf8) const
{
    if (utf8.empty() || utf8.size() > kSharedUpTo)
        return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    if (m_shared.empty())
        m_shared.resize(kSharedSlots);
    std::uint32_t hash = 2166136261u;
    for (const char c : utf8)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    Shared& slot = m_shared[hash % kSharedSlots];
    // Each slot holds one text, without probing. Replacing it leaves QStrings given out earlier
    // intact, as they share their data by reference count.
    if (slot.text.isNull() || slot.utf8 != utf8) {
        slot.utf8.assign(utf8);
        slot.text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    }
    return slot.text;
}

const JsonFields::Field* JsonFields::find(std::string_view key) const
{
    for (std::size_t n = 0; n < m_size; ++n) {
        // Wraps around: with 3 fields and the cursor at 2 the order is 2, 0, 1. A miss leaves the
        // cursor where it was.
        std::size_t i = m_cursor + n;
        if (i >= m_size)
            i -= m_size;
        if (m_fields[i].key == key) {
            m_cursor = i + 1 < m_size ? i + 1 : 0;
            return &m_fields[i];
        }
    }
    return nullptr;
}

} // namespace velkor
