#include "files/LocalFileWatcher.h"

#include <QFileInfo>
#include <QFileSystemWatcher>

#include "core/Clock.h"

namespace velkor {

LocalFileWatcher::LocalFileWatcher(QString path, Clock& clock, QObject* parent)
    : QObject(parent), m_path(QFileInfo(path).absoluteFilePath()), m_clock(clock)
{}

LocalFileWatcher::~LocalFileWatcher()
{
    stop();
}

void LocalFileWatcher::start()
{
    if (m_running)
        return;
    m_running = true;
    poll(); // the first one only records
    schedulePoll();
    m_watcher = new QFileSystemWatcher(this);
    // Without folder notices the poll alone reports the saves.
    m_watcher->addPath(QFileInfo(m_path).absolutePath());
    rewatchFile();
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &LocalFileWatcher::onFolderEvent);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &LocalFileWatcher::onFileEvent);
}

void LocalFileWatcher::stop()
{
    m_running = false;
    m_pollTimer.reset();
    if (m_watcher) {
        m_watcher->disconnect(this);
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
}

bool LocalFileWatcher::folderWatched() const
{
    return m_watcher && !m_watcher->directories().isEmpty();
}

void LocalFileWatcher::schedulePoll()
{
    m_pollTimer = m_clock.startTimer(pollMs, [this] {
        if (!m_running)
            return;
        poll();
        if (m_running)
            schedulePoll();
    });
}

void LocalFileWatcher::rewatchFile()
{
    // An editor that renames a new file over this one ends the watch of the old one.
    if (m_watcher && !m_watcher->files().contains(m_path) && QFileInfo::exists(m_path))
        m_watcher->addPath(m_path);
}

void LocalFileWatcher::onFolderEvent()
{
    // The folder's notice does not name the entry: the status says whether it was this file.
    if (!m_running)
        return;
    rewatchFile();
    poll();
}

void LocalFileWatcher::onFileEvent(const QString& path)
{
    if (!m_running || path != m_path)
        return;
    rewatchFile();
    Q_EMIT changed();
    if (m_running)
        poll();
}

void LocalFileWatcher::poll()
{
    QFileInfo info(m_path);
    const bool exists = info.exists();
    // A missing file reads as size -1 at the epoch, so that its deletion counts as a change.
    const QDateTime modified =
        exists ? info.lastModified().toUTC() : QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    const qint64 size = exists ? info.size() : -1;
    if (!m_lastModified) {
        m_lastModified = modified;
        m_lastSize = size;
        return;
    }
    // A time set back with the size unchanged is neither recorded nor reported.
    if (modified > *m_lastModified || size != m_lastSize) {
        m_lastModified = modified;
        m_lastSize = size;
        if (m_running)
            Q_EMIT changed();
    }
}

} // namespace velkor
