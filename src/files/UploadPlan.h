#pragma once

#include <atomic>

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace velkor {

// One file to send and its "/"-separated path below the remote target folder.
struct UploadItem
{
    QString localFilePath;
    QString remoteRelativePath;

    bool operator==(const UploadItem&) const = default;
};

// The files of an upload and the folders (relative to the target) that must exist first, each
// once, in the order first found; a dropped empty folder is among them.
struct UploadPlan
{
    QList<UploadItem> items;
    QStringList remoteDirs;

    bool isEmpty() const { return items.isEmpty() && remoteDirs.isEmpty(); }
};

// How far a walk on another thread has got, and the wish to stop it.
struct UploadWalk
{
    std::atomic<qint64> files{0};
    std::atomic<bool> cancelled{false};
};

// Walks the given local paths without following links: files as they are, folders with everything
// below them. Entries that cannot be read, links and other kinds are left out. With `walk`, counts
// the files found there and stops early once it is cancelled.
UploadPlan planUpload(const QStringList& localPaths, UploadWalk* walk = nullptr);

// The folder's path joined with a relative one; "./" for a blank or "." folder.
QString joinRemoteRelative(const QString& folder, const QString& relative);
// Segments that are neither empty nor ".".
int remotePathDepth(const QString& path);
// Every folder above the file of a relative path: docs/a/b/c.txt adds docs, docs/a, docs/a/b.
void addParentFolders(const QString& relativePath, QStringList& folders);

// The remote paths of the plan's files below target, in the plan's order.
QStringList uploadRemotePaths(const QString& target, const UploadPlan& plan);
// The folders to create: the plan's folders and every file's parent below target (not "." or
// "/"), each once, shallow first and then by text.
QStringList uploadFoldersToCreate(const QString& target, const UploadPlan& plan,
                                  const QStringList& remotePaths);

// The transfer concurrency setting as a batch width or job limit: 1..32.
int transferWidth(int setting);

// What the listings of the remote side showed, by folder relative to the target ("" is the target
// itself): the names of its files and of its folders.
struct RemoteFolderNames
{
    QSet<QString> files;
    QSet<QString> folders;
};
using RemoteListings = QMap<QString, RemoteFolderNames>;

// The relative folders of the plan that need a listing next: those whose parent was listed and
// holds them as a folder, and that are not listed yet. The target ("") first.
QStringList foldersToList(const UploadPlan& plan, const RemoteListings& listed);
// The plan's files (relative paths, nested ones included) that would replace an existing entry,
// in plan order.
QStringList overwriteConflicts(const UploadPlan& plan, const RemoteListings& listed);
// The overwrite question's text: at most six names, then a line "…".
QString overwriteMessage(const QString& target, const QStringList& conflicts);
// The question when a folder could not be listed: nothing is known about what would be replaced.
QString uncheckedOverwriteMessage(const QString& target, const QString& why);

} // namespace velkor
