#pragma once

#include <QList>
#include <QString>

#include "core/Result.h"

namespace velkor {

// One entry of a local folder.
struct LocalEntry
{
    QString name;
    QString path;
    bool isDir = false;
    qint64 size = 0;

    bool operator==(const LocalEntry&) const = default;
};

// The folder's direct children in browser order; empty when the folder does not exist, an error
// when it exists and cannot be read.
Result<QList<LocalEntry>> readLocalDirectory(const QString& folder);
// The user's folder ("HOME"; on Windows "USERPROFILE"), else the current folder.
QString defaultLocalDirectory();

} // namespace velkor
