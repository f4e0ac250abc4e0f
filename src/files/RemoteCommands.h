#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "core/Result.h"
#include "files/RemoteEntry.h"

namespace velkor {

// A name the "New file" and "New folder" prompts take: not blank, not "." or "..", no slash or
// backslash.
bool isValidEntryName(const QString& text);

// A C0 control, DEL or a C1 control: such a name is never typed into a terminal.
bool hasControlCharacter(const QString& text);

// One word for a POSIX shell, whatever the text holds: 'it'\''s'.
QString shellQuotePath(const QString& text);

// The command lines that delete a group of entries of an SSH session's shell: "rm -f -- " with
// the files, "rm -rf -- " with the folders, each ending in a carriage return; an empty group gives
// none. Fails (sending nothing) when a path is not absolute or holds a control character.
Result<QStringList> sshDeleteCommandLines(const QList<RemoteEntry>& entries);

// The confirmation of a bulk delete: "Delete 3 items?" and the names shown (ten at most, then
// "...and N more").
QString bulkDeleteTitle(qsizetype count);
QStringList bulkDeleteNames(const QList<RemoteEntry>& entries);

} // namespace velkor
