#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "files/RemoteEntry.h"

namespace velkor {

// A name the "New file" and "New folder" prompts take: not blank, not "." or "..", no slash or
// backslash.
bool isValidEntryName(const QString& text);

// The confirmation of a bulk delete: "Delete 3 items?" and the names shown (ten at most, then
// "...and N more").
QString bulkDeleteTitle(qsizetype count);
QStringList bulkDeleteNames(const QList<RemoteEntry>& entries);

} // namespace velkor
