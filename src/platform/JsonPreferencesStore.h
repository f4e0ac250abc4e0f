#pragma once

#include <memory>
#include <optional>

#include <QFuture>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPromise>

#include "platform/PreferencesStore.h"

namespace velkor {

// The preferences as one typed JSON file in the application data folder, with long texts (the
// vault lists, the log) each in a file of its own in a folder beside it. The files are read once,
// on first use; after every change the main file and the files of the changed long texts are
// written (QSaveFile: temporary file, then an atomic rename; mode 0600), the main file last, so
// that one key's change costs what that key holds. Saves run one at a time; changes made while one runs go
// into the next. Reads see every accepted change; a change whose save fails is taken back. A file that cannot
// be read or parsed fails every call, so nothing overwrites it.
class JsonPreferencesStore final : public QObject, public PreferencesStore
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JsonPreferencesStore)

public:
    static QString fileName() { return QStringLiteral("preferences.json"); }
    // The folder beside the file that holds the long texts' files.
    static QString valuesFolderName() { return QStringLiteral("preferences-values"); }
    // Whether name is one this store gives a value file; the main file may name no other.
    static bool isValueFileName(const QString& name);
    // QStandardPaths' application data folder.
    static QString defaultFolder();

    explicit JsonPreferencesStore(QString folder = defaultFolder(), QObject* parent = nullptr);
    // Writes whatever is still pending, waiting for it.
    ~JsonPreferencesStore() override;

    QString filePath() const { return m_path; }
    // Starts reading the file now rather than on first use (start-up reads it soon anyway).
    void preload();

    QCoro::Task<Result<std::optional<PreferenceValue>>> read(QString key) override;
    QCoro::Task<Result<void>> apply(QList<PreferenceChange> changes) override;
    QCoro::Task<Result<std::optional<QByteArray>>> readTextUtf8(QString key) override;
    QFuture<std::optional<QByteArray>> storedTextUtf8Early(const QString& key) override;

    // Completes when every change accepted so far is on disk (or its save failed).
    QCoro::Task<void> flush();
    // The same, blocking; run at quit, when the event loop no longer turns.
    void flushNow();

    using Values = QMap<QString, PreferenceValue>;
    // What a read of the file gives: the values, and the long texts as the UTF-8 bytes read (their
    // values hold null texts until read).
    struct Loaded
    {
        Values values;
        QHash<QString, QByteArray> utf8Texts;
        QHash<QString, QString> files; // key to value file, for the long texts kept in files
    };
    // The contents of a file read (path names it in messages); bytes is used as scratch space.
    static Result<Loaded> parseFile(const QString& path, QByteArray& bytes);

private:
    struct Pending
    {
        QList<PreferenceChange> changes;
        std::shared_ptr<QPromise<Result<void>>> done;
    };

    struct EarlyTexts;

    QCoro::Task<Result<void>> ensureLoaded();
    void startLoad();
    void finishLoad(const Result<Loaded>& loaded);
    void forgetUtf8(const QList<PreferenceChange>& changes);
    void startSave();
    void finishSave(const Result<QHash<QString, QString>>& result);
    template<typename T, typename Done> void whenFinished(const QFuture<T>& future, Done done);
    static void resolve(const QList<Pending>& batches, const Result<void>& result);

    QString m_path;
    std::optional<Values> m_committed;                // what the file holds, once read
    Values m_view;                                    // m_committed with the pending changes on top
    std::shared_ptr<QPromise<Result<void>>> m_loaded; // set while the file is being read
    QFuture<Result<Loaded>> m_loadFuture;
    std::shared_ptr<EarlyTexts> m_early; // the long texts of the read under way, on its thread
    // Long texts of the file as read, while the view still holds them unchanged.
    QHash<QString, QByteArray> m_utf8Texts;
    // Long texts of the file as read, for the values that still hold them unread (null texts).
    QHash<QString, QByteArray> m_committedUtf8;
    // The value files the main file on disk names.
    QHash<QString, QString> m_committedFiles;
    quint64 m_loadGeneration = 0;
    QList<Pending> m_queued;
    QList<Pending> m_inFlight;
    Values m_saving;
    bool m_saveRunning = false;
    QFuture<Result<QHash<QString, QString>>> m_saveFuture;
    quint64 m_saveGeneration = 0; // tells a late continuation from the save it belonged to
};

} // namespace velkor
