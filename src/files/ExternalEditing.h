#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/model/VaultHost.h"
#include "files/RemoteEntry.h"

class QFile;

namespace velkor {

class Clock;
class ClockTimer;
class LocalFileWatcher;
class WorkspaceEnvironment;
class WorkspaceState;

// The remote files of one session opened in an editor on this machine: each is streamed into a
// local copy (never held whole in memory), opened in the configured editor (or the system's default
// application) and watched; every save is offered for upload back to the file that was opened, then checked.
// One edit session per remote file; it ends (its copy removed) when the same file is edited again
// or the session goes away.
class ExternalEditing final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExternalEditing)

public:
    // Notices in the first moments after the copy is made come from that write, not the user.
    static constexpr int graceMs = 800;
    static constexpr int debounceMs = 750;
    // Above this size the user is asked first: the whole file comes here and goes back after each save.
    static constexpr qint64 askAboveBytes = 64ll << 20;
    static constexpr qint64 chunkBytes = 256 * 1024;

    // `refresh` lists the pane the files are edited from again, after each upload.
    ExternalEditing(WorkspaceState& workspace, WorkspaceEnvironment& environment, QString sessionId,
                    VaultHost host, Clock& clock, std::function<QCoro::Task<void>()> refresh,
                    QObject* parent);
    ~ExternalEditing() override;

    // The editing of the owner's session, if it has one.
    static ExternalEditing* of(const QObject& owner);

    QCoro::Task<void> editRemoteFile(RemoteEntry entry);
    // The upload of one saved change; ends at once while another of the same edit session runs.
    QCoro::Task<void> uploadEditedFile(QString key);

    QString editKey(const QString& remotePath) const;
    bool isEditing(const QString& key) const { return m_sessions.count(key) != 0; }
    // The local copy of an edit session; empty when there is none.
    QString localPathOf(const QString& key) const;

    // Starts the editor (the trimmed setting, when not blank) with the file as its one argument, or
    // the system's default application for it; never through a command shell.
    static bool openInExternalEditor(const QString& editor, const QString& filePath);

Q_SIGNALS:
    void editStarted(const QString& key, const QString& localPath);
    // A change notice inside the grace after the copy was written.
    void noticeIgnored(const QString& key);
    // A debounced upload found the previous one still running.
    void uploadSkipped(const QString& key);
    // An upload of the edit session ended, whatever its outcome (the user said no included).
    void uploadEnded(const QString& key);
    // Every message shown to the user (warning: on the error colours).
    void message(const QString& text, bool warning);

private:
    struct EditSession;

    bool alive() const;
    // Streams the remote file into the open file, written off the UI thread; the failure's text
    // when it did not all arrive.
    QCoro::Task<std::optional<Error>> download(QString remotePath, std::unique_ptr<QFile> into);
    void show(const QString& text, bool warning = false);
    void onEditFileChanged(const QString& key);
    void dispose(const QString& key);
    // Ends every edit session: the workspace session closed or the workspace went away.
    void endAll();
    QCoro::Task<bool> ask(QString title, QString text, QString no, QString yes);
    // Runs a remote call with the trusted keys; on an unknown or changed server key asks the user
    // once, stores the answer and calls again.
    template<typename T>
    QCoro::Task<Result<T>>
    withHostKeyRetry(std::function<QCoro::Task<Result<T>>(QMap<QString, QString>)> call);
    QCoro::Task<void> verifyUploadedFile(std::shared_ptr<EditSession> edit, qint64 localSize);

    WorkspaceState& m_workspace;
    WorkspaceEnvironment& m_env;
    const QString m_sessionId;
    const VaultHost m_host;
    Clock& m_clock;
    std::function<QCoro::Task<void>()> m_refresh;
    std::map<QString, std::shared_ptr<EditSession>> m_sessions;
    QSet<QString> m_hostKeyPromptsPending;
    bool m_ended = false;
};

} // namespace velkor
