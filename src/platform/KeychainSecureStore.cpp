#include "platform/KeychainSecureStore.h"

#include <memory>

#include <qt6keychain/keychain.h>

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

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<Result<std::optional<QString>>> KeychainSecureStore::read(QString key)
{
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
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        co_return jobError("write", key, *job);
    co_return {};
}

QCoro::Task<Result<void>> KeychainSecureStore::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        co_return jobError("remove", key, *job);
    co_return {};
}

} // namespace velkor
