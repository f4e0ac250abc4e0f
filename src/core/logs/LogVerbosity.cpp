/*
 * Maps the verbosity settings to stored names and display labels through one table.
 */
#include "core/logs/LogVerbosity.h"

#include <array>

#include "core/model/EnumTable.h"

namespace velkor {
namespace {

// Name and label are separate on purpose of use: "errorsOnly" is stored while "Errors only" is
// shown, so a label can change without touching stored settings.
constexpr std::array<EnumEntry<LogVerbosity>, 3> kTable{{
    {LogVerbosity::Verbose, "verbose", "Verbose"},
    {LogVerbosity::Minimal, "minimal", "Minimal"},
    {LogVerbosity::ErrorsOnly, "errorsOnly", "Errors only"},
}};

} // namespace

QList<LogVerbosity> allLogVerbosities()
{
    return enumValues(kTable);
}

QString enumName(LogVerbosity verbosity)
{
    return QString::fromLatin1(enumEntry(kTable, verbosity).name);
}

QString enumLabel(LogVerbosity verbosity)
{
    return QString::fromLatin1(enumEntry(kTable, verbosity).label);
}

LogVerbosity parseLogVerbosity(const QString& text)
{
    return parseEnumName(kTable, text, LogVerbosity::Minimal);
}

} // namespace velkor
