/*
 * Decides whether an update is due by parsing both version texts and comparing their numbers, then
 * their pre-release tags. The build number is consulted only when the versions come out equal.
 * Parsing never fails: unreadable parts count as 0.
 */
#include "cloud/UpdateVersion.h"

namespace velkor {

ParsedVersion ParsedVersion::parse(const QString& text)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('v')) || t.startsWith(QLatin1Char('V')))
        t.remove(0, 1);
    // Cut before the dash is looked for, so a dash in the build part makes no tag: "1.2.0+a-b" is
    // plain 1.2.0.
    if (const qsizetype plus = t.indexOf(QLatin1Char('+')); plus >= 0)
        t.truncate(plus);
    ParsedVersion v;
    if (const qsizetype dash = t.indexOf(QLatin1Char('-')); dash >= 0) {
        v.preRelease = t.mid(dash + 1);
        t.truncate(dash);
    }
    for (const QString& piece : t.split(QLatin1Char('.'))) {
        bool ok = false;
        const qint64 n = piece.trimmed().toLongLong(&ok, 10);
        v.numbers.append(ok ? n : 0);
    }
    return v;
}

int compareVersions(const QString& a, const QString& b)
{
    const ParsedVersion va = ParsedVersion::parse(a);
    const ParsedVersion vb = ParsedVersion::parse(b);
    for (qsizetype i = 0; i < 3; ++i) {
        // A missing number counts as 0, so "1.4" equals "1.4.0".
        const qint64 x = i < va.numbers.size() ? va.numbers[i] : 0;
        const qint64 y = i < vb.numbers.size() ? vb.numbers[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (!va.preRelease && !vb.preRelease)
        return 0;
    // A release ranks above its own pre-releases: 1.4.0 is newer than 1.4.0-beta.
    if (!va.preRelease)
        return 1;
    if (!vb.preRelease)
        return -1;
    return va.preRelease->compare(*vb.preRelease) < 0 ? -1 : (*va.preRelease == *vb.preRelease ? 0 : 1);
}

bool isUpdateAvailable(qint64 installedBuild, const QString& installedVersion,
                       std::optional<qint64> latestBuild, const QString& latestVersion)
{
    const int order = compareVersions(installedVersion, latestVersion);
    // Without latestBuild, an equal version means no update.
    return order < 0 || (order == 0 && latestBuild && installedBuild < *latestBuild);
}

} // namespace velkor
