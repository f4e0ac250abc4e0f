#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

#include <QLatin1String>
#include <QList>
#include <QString>

namespace velkor {

// One row of an enum's table: the value, its name (also its JSON text) and its display label.
template<typename E> struct EnumEntry
{
    E value;
    const char* name;
    const char* label;
};

template<typename E, std::size_t N>
const EnumEntry<E>& enumEntry(const std::array<EnumEntry<E>, N>& table, E value)
{
    auto it = std::find_if(table.begin(), table.end(), [value](const auto& e) { return e.value == value; });
    return it != table.end() ? *it : table.front();
}

template<typename E, std::size_t N> QList<E> enumValues(const std::array<EnumEntry<E>, N>& table)
{
    QList<E> all;
    for (const auto& e : table)
        all.append(e.value);
    return all;
}

// Trims and lower-cases the text and finds the value whose lower-cased name equals it.
template<typename E, std::size_t N>
E parseEnumName(const std::array<EnumEntry<E>, N>& table, const QString& text, E fallback)
{
    const QString wanted = text.trimmed().toLower();
    for (const auto& e : table) {
        if (QLatin1String(e.name).compare(wanted, Qt::CaseInsensitive) == 0)
            return e.value;
    }
    return fallback;
}

} // namespace velkor
