#include "platform/KeychainSecureStore.h"

#include <memory>

#include <qt6keychain/keychain.h>

#include <QFileInfo>
#include <QLibrary>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorosignal.h>

namespace velkor {
namespace {

struct JobDeleter
{
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};

template<typename J> std::unique_ptr<J, JobDeleter> makeJob(const QString& service, const QString& key)
{
    std::unique_ptr<J, JobDeleter> job(new J(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Starts the job and resumes when it has finished.
QCoro::Task<void> run(QKeychain::Job* job)
{
    job->start(); // the job starts from the event loop, after the wait below is in place
    co_await qCoro(job, &QKeychain::Job::finished);
}

Error jobError(const char* what, const QString& key, const QKeychain::Job& job)
{
    return makeError(ErrorKind::Io, QStringLiteral("Secure store could not %1 \"%2\": %3")
                                        .arg(QLatin1String(what), key, job.errorString()));
}

// The Secret Service is reached over the session bus. Without one every call fails anyway, but
// only after the D-Bus libraries have tried to launch a bus, a process started for each call.
std::optional<Error> noSessionBus(const char* what, const QString& key)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return std::nullopt;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus")))
        return std::nullopt;
    return makeError(ErrorKind::Io,
                     QStringLiteral("Secure store could not %1 \"%2\": no D-Bus session bus, so "
                                    "no Secret Service")
                         .arg(QLatin1String(what), key));
#else
    Q_UNUSED(what);
    Q_UNUSED(key);
    return std::nullopt;
#endif
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service)) {}

void KeychainSecureStore::preloadClient()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    static QFuture<void> loading;
    if (loading.isValid() || noSessionBus("read", {}))
        return;
    // The name QtKeychain loads; once loaded it stays, so its own load finds it in place.
    loading = QtConcurrent::run([] { QLibrary(QStringLiteral("secret-1"), 0).load(); });
#endif
}

QCoro::Task<Result<std::optional<QString>>> KeychainSecureStore::read(QString key)
{
    if (std::optional<Error> none = noSessionBus("read", key))
        co_return *none;
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::optional<QString>();
    if (job->error() != QKeychain::NoError)
        co_return jobError("read", key, *job);
    co_return std::optional<QString>(job->textData());
}

QCoro::Task<Result<void>> KeychainSecureStore::write(QString key, QString value)
{
    if (std::optional<Error> none = noSessionBus("write", key))
        co_return *none;
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        co_return jobError("write", key, *job);
    co_return {};
}

QCoro::Task<Result<void>> KeychainSecureStore::remove(QString key)
{
    if (std::optional<Error> none = noSessionBus("remove", key))
        co_return *none;
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        co_return jobError("remove", key, *job);
    co_return {};
}

} // namespace velkor
