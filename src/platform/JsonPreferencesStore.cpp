/*
 * Keeps preferences in memory over a file that is read when first needed and written on a
 * one-thread pool. Changes queue up as batches: startSave() merges the waiting ones into one
 * write, finishSave() commits them or takes them back and then starts the next. The view that
 * read() uses is the committed values plus the batches in flight plus those queued. The worker
 * gets copies or the locked EarlyTexts; other state is left to the store's own thread, which
 * finishes each job from the event loop or, without it, in flushNow().
 */
#include "platform/JsonPreferencesStore.h"

#include <cmath>
#include <mutex>

#include <QCoreApplication>
#include <QDir>
#include <QFutureWatcher>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>

#include "platform/PreferencesFile.h"

namespace velkor {
namespace {

using Values = JsonPreferencesStore::Values;
using Loaded = JsonPreferencesStore::Loaded;
using Files = preferencesFile::Files;

// File work runs on its own thread so that it never waits behind key derivations.
QThreadPool& ioPool()
{
    // The pool is never deleted, so it stays usable for a store torn down late. With one thread
    // for every store, a read and a write can't overlap.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

// Equal values, telling a long text not yet read (null) from an empty one, as Qt does not.
bool sameValues(const Values& a, const Values& b)
{
    if (a.size() != b.size())
        return false;
    // The side-by-side walk relies on both maps iterating in the same key order. std::get below
    // can't throw, since two equal variants hold the same alternative.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i.key() != j.key() || i.value() != j.value())
            return false;
        const auto* text = std::get_if<QString>(&i.value());
        if (text && text->isNull() != std::get<QString>(j.value()).isNull())
            return false;
    }
    return true;
}

void applyChanges(Values& values, const QList<PreferenceChange>& changes)
{
    for (const PreferenceChange& change : changes) {
        if (change.value)
            values.insert(change.key, *change.value);
        else
            values.remove(change.key);
    }
}

} // namespace

Result<Loaded> JsonPreferencesStore::parseFile(const QString& path, QByteArray& bytes)
{
    return preferencesFile::parse(path, bytes);
}

bool JsonPreferencesStore::isValueFileName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_]{1,64}-[0-9a-f]{16}\\.value$"));
    return pattern.match(name).hasMatch();
}

QString JsonPreferencesStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

JsonPreferencesStore::JsonPreferencesStore(QString folder, QObject* parent)
    : QObject(parent), m_path(QDir(folder).filePath(fileName()))
{
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &JsonPreferencesStore::flushNow);
}

JsonPreferencesStore::~JsonPreferencesStore()
{
    flushNow();
}

// Runs done(result) from the event loop, never from inside this call (a watcher's signal is
// posted even when the future has already finished), and not at all once the store is gone.
template<typename T, typename Done>
void JsonPreferencesStore::whenFinished(const QFuture<T>& future, Done done)
{
    auto* watcher = new QFutureWatcher<T>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->result());
    });
    // Set after the connection, so the finished signal can't be missed.
    watcher->setFuture(future);
}

// The long texts of one read of the file, handed to whoever asked as soon as the reading thread
// has them; never changed once read.
struct JsonPreferencesStore::EarlyTexts
{
    using Promise = QPromise<std::optional<QByteArray>>;

    std::mutex mutex;
    bool read = false;
    QHash<QString, QByteArray> texts;
    QList<std::pair<QString, std::shared_ptr<Promise>>> waiting;

    std::optional<QByteArray> find(const QString& key) const
    {
        const auto it = texts.constFind(key);
        return it == texts.constEnd() ? std::optional<QByteArray>() : std::optional<QByteArray>(*it);
    }
    QFuture<std::optional<QByteArray>> request(const QString& key)
    {
        // The lock makes the test and the append one step: without it, deliver() could take the
        // waiting list in between and this promise would never be finished.
        const std::lock_guard lock(mutex);
        if (read)
            return QtFuture::makeReadyFuture(find(key));
        auto promise = std::make_shared<Promise>();
        promise->start();
        waiting.append({key, promise});
        return promise->future();
    }
    void deliver(QHash<QString, QByteArray> read_)
    {
        QList<std::pair<QString, std::shared_ptr<Promise>>> ready;
        {
            const std::lock_guard lock(mutex);
            texts = std::move(read_);
            read = true;
            ready = std::exchange(waiting, {});
        }
        // Done outside the lock, since finishing a promise can run a continuation that calls
        // request() and would block on the same mutex. find() needs no lock here, as the texts are
        // already set.
        for (const auto& [key, promise] : ready) {
            promise->addResult(find(key));
            promise->finish();
        }
    }
};

QFuture<std::optional<QByteArray>> JsonPreferencesStore::storedTextUtf8Early(const QString& key)
{
    // Once loaded, a key changed since the read gives none, as its bytes were forgotten. Before
    // that, the answer is what the file holds, whatever is queued.
    if (m_committed) {
        const auto raw = m_utf8Texts.constFind(key);
        return QtFuture::makeReadyFuture(raw == m_utf8Texts.constEnd() ? std::optional<QByteArray>()
                                                                       : std::optional<QByteArray>(*raw));
    }
    startLoad();
    return m_early->request(key);
}

void JsonPreferencesStore::preload()
{
    if (!m_committed)
        startLoad();
}

QCoro::Task<Result<void>> JsonPreferencesStore::ensureLoaded()
{
    if (m_committed)
        co_return {};
    startLoad();
    QFuture<Result<void>> loaded = m_loaded->future();
    co_return co_await loaded;
}

void JsonPreferencesStore::startLoad()
{
    // A load under way is shared: later callers wait on the same promise. m_early is set and
    // cleared together with m_loaded, so it exists whenever this returns.
    if (m_loaded)
        return;
    m_loaded = std::make_shared<QPromise<Result<void>>>();
    m_loaded->start();
    const quint64 generation = ++m_loadGeneration;
    m_early = std::make_shared<EarlyTexts>();
    // The task captures the path and a shared pointer, not the store, so it doesn't depend on the
    // store's lifetime. It delivers the long texts from the worker thread, before the event loop
    // gets to finishLoad().
    m_loadFuture = QtConcurrent::run(&ioPool(), [path = m_path, early = m_early] {
        Result<Loaded> loaded = preferencesFile::read(path);
        early->deliver(loaded ? loaded->utf8Texts : QHash<QString, QByteArray>());
        return loaded;
    });
    whenFinished(m_loadFuture, [this, generation](const Result<Loaded>& loaded) {
        // flushNow() may have finished this load already, and a new one may even be running; the
        // generation tells them apart.
        if (m_loaded && generation == m_loadGeneration)
            finishLoad(loaded);
    });
}

// State changes happen here, once, in call order; the waiters only pick up the outcome.
void JsonPreferencesStore::finishLoad(const Result<Loaded>& values)
{
    std::shared_ptr<QPromise<Result<void>>> loaded = std::exchange(m_loaded, {});
    m_early.reset();
    ++m_loadGeneration;
    Result<void> outcome;
    if (values) {
        m_committed = values->values;
        m_view = *m_committed;
        m_utf8Texts = values->utf8Texts;
        m_committedUtf8 = values->utf8Texts;
        m_committedFiles = values->files;
        // Batches queued during the load were not in the view yet; they go on top of the file's
        // values in call order.
        for (const Pending& p : m_queued) {
            applyChanges(m_view, p.changes);
            forgetUtf8(p.changes);
        }
    } else {
        // Nothing is kept of a failed read: the next call reads the file again.
        outcome = values.error();
        resolve(std::exchange(m_queued, {}), outcome);
    }
    loaded->addResult(outcome);
    loaded->finish();
    startSave();
}

QCoro::Task<Result<std::optional<PreferenceValue>>> JsonPreferencesStore::read(QString key)
{
    Result<void> loaded = co_await ensureLoaded();
    if (!loaded)
        co_return loaded.error();
    auto it = m_view.find(key);
    if (it == m_view.end())
        co_return std::optional<PreferenceValue>();
    // A null text stands for a long text not yet decoded. The decoded one is kept in the view
    // only; m_committed stays null, which tells finishSave() that the stored bytes still belong to
    // it.
    if (const auto* text = std::get_if<QString>(&*it); text && text->isNull())
        *it = QString::fromUtf8(m_committedUtf8.value(key));
    co_return std::optional<PreferenceValue>(*it);
}

QCoro::Task<Result<void>> JsonPreferencesStore::apply(QList<PreferenceChange> changes)
{
    for (PreferenceChange& change : changes) {
        // A null text would read as the long text the file held.
        if (auto* text = change.value ? std::get_if<QString>(&*change.value) : nullptr;
            text && text->isNull())
            *text = QLatin1String("");
        const double* real = change.value ? std::get_if<double>(&*change.value) : nullptr;
        // JSON has no infinity or NaN. The whole batch is refused before any of it is queued.
        if (real && !std::isfinite(*real)) {
            co_return makeError(
                ErrorKind::Format,
                QStringLiteral("Preference \"%1\": %2 is not a finite number").arg(change.key).arg(*real));
        }
    }
    // The batch takes its place now, before any wait, so batches are stored in call order.
    auto done = std::make_shared<QPromise<Result<void>>>();
    done->start();
    QFuture<Result<void>> finished = done->future();
    if (m_committed) {
        applyChanges(m_view, changes);
        forgetUtf8(changes);
    }
    m_queued.append({std::move(changes), std::move(done)});
    // With a save running nothing is started here: finishSave() calls startSave(), which picks up
    // this batch together with others that came meanwhile.
    if (!m_committed)
        startLoad();
    else if (!m_saveRunning)
        startSave();
    co_return co_await finished;
}

QCoro::Task<Result<std::optional<QByteArray>>> JsonPreferencesStore::readTextUtf8(QString key)
{
    Result<void> loaded = co_await ensureLoaded();
    if (!loaded)
        co_return loaded.error();
    auto raw = m_utf8Texts.constFind(key);
    if (raw != m_utf8Texts.constEnd())
        co_return std::optional<QByteArray>(*raw);
    co_return co_await PreferencesStore::readTextUtf8(std::move(key));
}

// A changed key no longer holds the bytes read (a change taken back later just reads slower).
void JsonPreferencesStore::forgetUtf8(const QList<PreferenceChange>& changes)
{
    for (const PreferenceChange& change : changes)
        m_utf8Texts.remove(change.key);
}

void JsonPreferencesStore::startSave()
{
    if (m_saveRunning || !m_committed || m_queued.isEmpty())
        return;
    // All waiting batches become one write, and the last change of a key wins: 1 in one batch and
    // 2 in the next stores 2.
    m_inFlight = std::exchange(m_queued, {});
    m_saving = *m_committed;
    for (const Pending& p : m_inFlight)
        applyChanges(m_saving, p.changes);
    if (sameValues(m_saving, *m_committed)) {
        // Nothing would change on disk (start-up writes settings back as they were read).
        m_saving.clear();
        resolve(std::exchange(m_inFlight, {}), {});
        return;
    }
    m_saveRunning = true;
    const quint64 generation = ++m_saveGeneration;
    QSet<QString> changedKeys;
    for (const Pending& p : m_inFlight) {
        for (const PreferenceChange& change : p.changes)
            changedKeys.insert(change.key);
    }
    // The arguments are copied for the worker, so later changes don't touch this write.
    m_saveFuture = QtConcurrent::run(&ioPool(), preferencesFile::write, m_path, m_saving, m_committedUtf8,
                                     m_committedFiles, changedKeys);
    whenFinished(m_saveFuture, [this, generation](const Result<Files>& result) {
        // flushNow() may have finished this save already.
        if (m_saveRunning && generation == m_saveGeneration)
            finishSave(result);
    });
}

void JsonPreferencesStore::finishSave(const Result<Files>& saved)
{
    // Must be false before the startSave() at the end, which returns at once while a save is
    // running.
    m_saveRunning = false;
    const Result<void> result = saved ? Result<void>() : Result<void>(saved.error());
    if (saved) {
        // The view isn't touched on success, since it already contains the saved batches and any
        // newer ones.
        m_committed = m_saving;
        m_committedFiles = saved.value();
        // Bytes of long texts that a saved change replaced are no longer needed.
        for (auto it = m_committedUtf8.begin(); it != m_committedUtf8.end();) {
            // Only a value that is still null needs its bytes; a key that was removed, given
            // another type or a new text loses them.
            const auto value = m_committed->constFind(it.key());
            const auto* text = value == m_committed->constEnd() ? nullptr : std::get_if<QString>(&*value);
            it = text && text->isNull() ? std::next(it) : m_committedUtf8.erase(it);
        }
    } else {
        // Take the failed changes back; what is still queued stays on top.
        m_view = *m_committed;
        for (const Pending& p : m_queued)
            applyChanges(m_view, p.changes);
    }
    m_saving.clear();
    resolve(std::exchange(m_inFlight, {}), result);
    startSave();
}

void JsonPreferencesStore::resolve(const QList<Pending>& batches, const Result<void>& result)
{
    // Each batch gets the outcome of the whole merged write, so one failure fails them all.
    for (const Pending& p : batches) {
        p.done->addResult(result);
        p.done->finish();
    }
}

QCoro::Task<void> JsonPreferencesStore::flush()
{
    // The futures are collected before the first wait, because both lists can change while this is
    // suspended. Batches queued later aren't waited for, and a failed save ends the wait just as a
    // successful one does.
    QList<QFuture<Result<void>>> waits;
    for (const Pending& p : m_inFlight)
        waits.append(p.done->future());
    for (const Pending& p : m_queued)
        waits.append(p.done->future());
    for (QFuture<Result<void>>& f : waits)
        co_await f;
}

void JsonPreferencesStore::flushNow()
{
    // Blocking and then calling finishLoad() directly replaces the posted callback, which the
    // event loop may no longer run at quit. It also starts the save of batches that waited for the
    // load.
    if (m_loaded) {
        m_loadFuture.waitForFinished();
        finishLoad(m_loadFuture.result());
    }
    // finishSave() may start another save for batches queued meanwhile, hence a loop: with one
    // save running and one batch waiting it can run twice.
    while (m_saveRunning) {
        m_saveFuture.waitForFinished();
        finishSave(m_saveFuture.result());
    }
}

} // namespace velkor
