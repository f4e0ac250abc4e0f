/*
 * Divides the count by 1024 until it drops below 1024 or the units run out, so 1536 takes one step
 * to 1.5 and reads "1.50 KB".
 */
#include "widgets/FormatBytes.h"

namespace velkor {

QString formatBytes(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("0 B");
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // Index 4 is the last entry of units.
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    const int decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
    return QString::number(value, 'f', decimals) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace velkor
