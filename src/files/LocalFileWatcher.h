#pragma once

#include <memory>
#include <optional>

#include <QDateTime>
#include <QObject>
#include <QString>

class QFileSystemWatcher;

namespace velkor {

class Clock;
class ClockTimer;

// Tells when one local file has changed on disk, however an editor saves it (in place, a new file
// renamed over it, only a new time): a watch of its folder and of the file itself, and a poll of
// its time and size every second. One save usually gives a few notices; callers merge them.
class LocalFileWatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalFileWatcher)

public:
    static constexpr int pollMs = 1000;

    LocalFileWatcher(QString path, Clock& clock, QObject* parent = nullptr);
    ~LocalFileWatcher() override;

    // Records the file's status (no notice for it) and starts watching.
    void start();
    // No notice comes after this, even when the file changes.
    void stop();
    bool folderWatched() const;
    const QString& path() const { return m_path; }

    // The status check of the poll; emits changed() when the time moved on or the size changed.
    void poll();

Q_SIGNALS:
    void changed();

private:
    void schedulePoll();
    void onFolderEvent();
    void onFileEvent(const QString& path);
    void rewatchFile();

    const QString m_path;
    Clock& m_clock;
    QFileSystemWatcher* m_watcher = nullptr;
    std::unique_ptr<ClockTimer> m_pollTimer;
    std::optional<QDateTime> m_lastModified;
    qint64 m_lastSize = 0;
    bool m_running = false;
};

} // namespace velkor
