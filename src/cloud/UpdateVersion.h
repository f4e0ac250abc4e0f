#pragma once

#include <optional>

#include <QList>
#include <QString>

namespace velkor {

// A version text as the update check compares it: up to three numbers that count, and an
// optional pre-release tag ("1.4.0-beta.2+17" reads as 1, 4, 0 with the tag "beta.2").
struct ParsedVersion
{
    QList<qint64> numbers;
    std::optional<QString> preRelease;

    static ParsedVersion parse(const QString& text);
};

// Negative when a is older than b, 0 when they are equal, positive when a is newer.
int compareVersions(const QString& a, const QString& b);

// Older installed version, or the same version with a smaller build than the manifest names.
bool isUpdateAvailable(qint64 installedBuild, const QString& installedVersion,
                       std::optional<qint64> latestBuild, const QString& latestVersion);

} // namespace velkor
