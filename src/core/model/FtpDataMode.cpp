/*
 * Lists, names, labels and parses the FTP data modes, all from one table through the helpers of
 * EnumTable.h, so a new mode needs a row here besides its enumerator.
 */
#include "core/model/FtpDataMode.h"

#include <array>

#include "core/model/EnumTable.h"

namespace velkor {
namespace {

// Passive stays in front: enumEntry() gives the front row for a value that has none, the mode
// parseFtpDataMode() falls back to as well.
constexpr std::array<EnumEntry<FtpDataMode>, 3> kTable{{
    {FtpDataMode::Passive, "passive", "Passive"},
    {FtpDataMode::ExtendedPassive, "extendedPassive", "Extended passive (EPSV)"},
    {FtpDataMode::Active, "active", "Active"},
}};

} // namespace

QList<FtpDataMode> allFtpDataModes()
{
    return enumValues(kTable);
}

QString enumName(FtpDataMode mode)
{
    return QString::fromLatin1(enumEntry(kTable, mode).name);
}

QString enumLabel(FtpDataMode mode)
{
    return QString::fromLatin1(enumEntry(kTable, mode).label);
}

QString enumTextForm(FtpDataMode mode)
{
    return QStringLiteral("FtpDataMode.") + enumName(mode);
}

FtpDataMode parseFtpDataMode(const QString& text)
{
    return parseEnumName(kTable, text, FtpDataMode::Passive);
}

} // namespace velkor
