/*
 * Holds secrets in a hash and asks the failure policy before touching it, so a refused call
 * returns an Io error and changes nothing. None of the operations awaits anything.
 */
#include "platform/MemorySecureStore.h"

namespace velkor {
namespace {

Error refused(const QString& key)
{
    return makeError(ErrorKind::Io, QStringLiteral("Secure store refused \"%1\"").arg(key));
}

} // namespace

QCoro::Task<Result<std::optional<QString>>> MemorySecureStore::read(QString key)
{
    if (fails(Operation::Read, key))
        co_return refused(key);
    auto it = m_values.constFind(key);
    // A missing key is a success with no value, distinct from a stored empty string.
    if (it == m_values.constEnd())
        co_return std::optional<QString>();
    co_return std::optional<QString>(*it);
}

QCoro::Task<Result<void>> MemorySecureStore::write(QString key, QString value)
{
    if (fails(Operation::Write, key))
        co_return refused(key);
    m_values.insert(key, value);
    co_return {};
}

QCoro::Task<Result<void>> MemorySecureStore::remove(QString key)
{
    if (fails(Operation::Remove, key))
        co_return refused(key);
    // Removing an absent key succeeds too.
    m_values.remove(key);
    co_return {};
}

} // namespace velkor
