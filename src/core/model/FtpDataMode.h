#pragma once

#include <QList>
#include <QString>

namespace velkor {

enum class FtpDataMode
{
    Passive,
    ExtendedPassive,
    Active
};

QList<FtpDataMode> allFtpDataModes();
// "passive", "extendedPassive", "active".
QString enumName(FtpDataMode mode);
QString enumLabel(FtpDataMode mode);
QString enumTextForm(FtpDataMode mode);
// Compared with the lower-cased names, so "EXTENDEDPASSIVE" is extendedPassive; else passive.
FtpDataMode parseFtpDataMode(const QString& text);

} // namespace velkor
