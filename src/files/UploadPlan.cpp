/*
 * Turns local paths into an upload plan and works out which remote folders it needs and which
 * names it would overwrite. planUpload and its folder walk read the local disk; the other
 * functions work on strings and on listings passed in. Items and folders in a plan are relative to
 * the target, and joinRemoteRelative puts them under it. The listings are keyed by those relative
 * paths, with an empty key for the target itself, and are gathered in rounds: foldersToList names
 * what to list next, then overwriteConflicts compares.
 */
#include "files/UploadPlan.h"

#include <algorithm>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include "files/RemotePaths.h"

namespace velkor {

namespace {

void addOnce(QStringList& list, const QString& value)
{
    if (!list.contains(value))
        list.append(value);
}

// For a folder named pics, the file a/b.jpg inside it becomes pics/a/b.jpg and adds the folders
// pics and pics/a. Subfolders without files leave no trace, since folders are derived from the
// files found.
void walkFolder(const QString& folder, const QString& name, UploadPlan& plan, UploadWalk* walk)
{
    // Sorted so that the plan (and the folder order) is the same on every run.
    QStringList files;
    // Subdirectories are entered without following links, so a link back up the tree cannot cause
    // an endless walk. Linked files are still reported and are skipped below.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Cancelling leaves before the sort, so nothing from this folder reaches the plan although
        // its files were already counted.
        if (walk && walk->cancelled)
            return;
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || !info.isFile())
            continue;
        files.append(info.filePath());
        if (walk)
            ++walk->files;
    }
    std::sort(files.begin(), files.end());
    const QDir base(folder);
    for (const QString& file : files) {
        const QString below = QDir::fromNativeSeparators(base.relativeFilePath(file));
        if (below.isEmpty() || below.startsWith(QLatin1String("../")))
            continue;
        const QString relative = name + QLatin1Char('/') + below;
        plan.items.append({file, relative});
        addParentFolders(relative, plan.remoteDirs);
    }
}

} // namespace

// Blank paths, links and paths that do not exist are skipped silently. After a cancel the plan
// returned is partial, so the caller has to look at `walk` before using it. A null `walk` means no
// counting and no cancelling.
UploadPlan planUpload(const QStringList& localPaths, UploadWalk* walk)
{
    UploadPlan plan;
    for (const QString& given : localPaths) {
        if (walk && walk->cancelled)
            break;
        if (given.trimmed().isEmpty())
            continue;
        // A name may end in a blank: the path as given when it names something, else trimmed.
        const QString path = QFileInfo::exists(given) ? given : given.trimmed();
        const QFileInfo info(path);
        if (info.isSymLink() || !info.exists())
            continue;
        const QString name = localBaseName(path);
        if (name.isEmpty())
            continue;
        if (info.isFile()) {
            plan.items.append({path, name});
            if (walk)
                ++walk->files;
        } else if (info.isDir()) {
            // Added here and not left to the walk, so that a folder without files is created too.
            addOnce(plan.remoteDirs, name);
            walkFolder(path, name, plan, walk);
        }
    }
    return plan;
}

QString joinRemoteRelative(const QString& folder, const QString& relative)
{
    // A name keeps its blanks and its backslashes (a plain character on the server); the folder
    // loses only the blanks that name nothing.
    QString rel = relative;
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    const QString f = remoteFolderAsWritten(folder);
    // An empty folder or "." means the server's current folder: a.txt becomes ./a.txt. A folder of
    // "/" gives /a.txt without a doubled slash, and /srv/www gives /srv/www/a.txt.
    if (!f.isEmpty() && f.trimmed() != QLatin1String(".")) {
        if (f.endsWith(QLatin1Char('/')))
            return f + rel;
        return f + QLatin1Char('/') + rel;
    }
    return QStringLiteral("./") + rel;
}

// Counts the segments that name something: /srv//www/ and ./srv/www both have depth 2.
int remotePathDepth(const QString& path)
{
    int depth = 0;
    for (const QString& segment : path.split(QLatin1Char('/'))) {
        const QString s = segment.trimmed();
        if (!s.isEmpty() && s != QLatin1String("."))
            ++depth;
    }
    return depth;
}

// Adds each folder above the last segment, outermost first: pics/a/b.jpg adds pics, then pics/a. A
// bare file name adds nothing.
void addParentFolders(const QString& relativePath, QStringList& folders)
{
    const QStringList segments = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.size() < 2)
        return;
    QString prefix;
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        prefix = i == 0 ? segments[i] : prefix + QLatin1Char('/') + segments[i];
        addOnce(folders, prefix);
    }
}

// Keeps the order of plan.items, so the path at an index belongs to the item at that index.
QStringList uploadRemotePaths(const QString& target, const UploadPlan& plan)
{
    QStringList paths;
    paths.reserve(plan.items.size());
    for (const UploadItem& item : plan.items)
        paths.append(joinRemoteRelative(target, item.remoteRelativePath));
    return paths;
}

QStringList uploadFoldersToCreate(const QString& target, const UploadPlan& plan,
                                  const QStringList& remotePaths)
{
    QStringList folders;
    QSet<QString> seen;
    const auto add = [&](const QString& folder) {
        if (!seen.contains(folder)) {
            seen.insert(folder);
            folders.append(folder);
        }
    };
    for (const QString& dir : plan.remoteDirs)
        if (!dir.trimmed().isEmpty())
            add(joinRemoteRelative(target, dir));
    // The parents of the files bring in the target folder itself, which the plan's relative
    // folders do not contain. Blank, "." and "/" are left out, as there is nothing to create.
    for (const QString& path : remotePaths) {
        const QString parent = remoteParentPath(path);
        const QString shown = parent.trimmed();
        if (!shown.isEmpty() && shown != QLatin1String(".") && shown != QLatin1String("/"))
            add(parent);
    }
    // Parents must come before their children, because a folder can only be created in one that
    // exists. Depth ensures that: /z comes before /a/b. Equal depths go by name.
    std::stable_sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) {
        const int da = remotePathDepth(a);
        const int db = remotePathDepth(b);
        return da != db ? da < db : a < b;
    });
    return folders;
}

int transferWidth(int setting)
{
    // A setting of 0 becomes 1 and 100 becomes 32. The lower bound matters: with a width of 0
    // TransferQueue would never start a job.
    return std::clamp(setting, 1, 32);
}

namespace {

// A name without a slash gives an empty string, the key of the target's own listing.
QString parentOf(const QString& relative)
{
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relative.left(slash);
}

QString lastSegment(const QString& relative)
{
    return relative.mid(relative.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

// Called again after each round of listings until it returns nothing. The first round asks for the
// target, the next for pics if the target has such a folder, then for pics/a if pics has one. A
// folder is asked for again until it is in `listed`, so the caller must record an entry for it.
QStringList foldersToList(const UploadPlan& plan, const RemoteListings& listed)
{
    if (!listed.contains(QString()))
        return {QString()};
    QStringList wanted;
    QStringList candidates = plan.remoteDirs;
    for (const UploadItem& item : plan.items)
        addParentFolders(item.remoteRelativePath, candidates);
    for (const QString& dir : candidates) {
        if (listed.contains(dir) || wanted.contains(dir))
            continue;
        const auto parent = listed.constFind(parentOf(dir));
        // A folder missing from its parent's listing does not exist remotely, so neither it nor
        // anything below it is asked for.
        if (parent != listed.cend() && parent->folders.contains(lastSegment(dir)))
            wanted.append(dir);
    }
    return wanted;
}

QStringList overwriteConflicts(const UploadPlan& plan, const RemoteListings& listed)
{
    QStringList conflicts;
    for (const UploadItem& item : plan.items) {
        const QString& relative = item.remoteRelativePath;
        const auto folder = listed.constFind(parentOf(relative));
        // Without a listing no conflict is reported, so the rounds of foldersToList have to be
        // finished first.
        if (folder == listed.cend())
            continue;
        const QString name = lastSegment(relative);
        // A remote folder with the file's name counts as a conflict too.
        if ((folder->files.contains(name) || folder->folders.contains(name)) && !conflicts.contains(relative))
            conflicts.append(relative);
    }
    return conflicts;
}

QString overwriteMessage(const QString& target, const QStringList& conflicts)
{
    // Eight conflicts show six names and an ellipsis; exactly six show no ellipsis.
    QStringList shown = conflicts.mid(0, 6);
    if (conflicts.size() > 6)
        shown.append(QStringLiteral("…"));
    return QStringLiteral("One or more files already exist in:\n") + target +
           QStringLiteral("\n\nWill overwrite:\n") + shown.join(QLatin1Char('\n'));
}

QString uncheckedOverwriteMessage(const QString& target, const QString& why)
{
    return QStringLiteral("Could not check for existing files in:\n") + target + QStringLiteral("\n\n") +
           why + QStringLiteral("\n\nFiles of the same name would be overwritten.");
}

} // namespace velkor
