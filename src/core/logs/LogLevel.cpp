/*
 * Maps the two log levels to stored names and display labels through one table.
 */
#include "core/logs/LogLevel.h"

#include <array>

#include "core/model/EnumTable.h"

namespace velkor {
namespace {

constexpr std::array<EnumEntry<LogLevel>, 2> kTable{{
    {LogLevel::Info, "info", "Info"},
    {LogLevel::Error, "error", "Error"},
}};

} // namespace

QList<LogLevel> allLogLevels()
{
    return enumValues(kTable);
}

QString enumName(LogLevel level)
{
    return QString::fromLatin1(enumEntry(kTable, level).name);
}

QString enumLabel(LogLevel level)
{
    return QString::fromLatin1(enumEntry(kTable, level).label);
}

// Renaming "error" in the table would make entries already stored under it read as info.
LogLevel parseLogLevel(const QString& text)
{
    return parseEnumName(kTable, text, LogLevel::Info);
}

} // namespace velkor
