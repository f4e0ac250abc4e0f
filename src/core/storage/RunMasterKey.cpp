/*
 * Obtains the run's key by asking through callbacks and holds it in memory. The asking methods
 * take m_asking before they look at m_key and keep it while the question is open, so a caller that
 * waited finds the key just typed instead of asking again.
 */
#include "core/storage/RunMasterKey.h"

namespace velkor {

void RunMasterKey::noticeMissingSecureStore(const Error& cause)
{
    if (m_noticed)
        return;
    // Set before the callback runs, so a notice that leads back here is not repeated.
    m_noticed = true;
    if (m_notice)
        m_notice(cause);
}

std::optional<QString> RunMasterKey::heldCopy() const
{
    // A member handed to co_return as an lvalue would be moved from by the task's promise.
    return m_key;
}

void RunMasterKey::hold(const QString& key)
{
    // A blank answer changes nothing, so it ends like a declined question.
    if (key.trimmed().isEmpty())
        return;
    m_key = key.trimmed();
    if (m_held)
        m_held(*m_key);
}

QCoro::Task<std::optional<QString>> RunMasterKey::keyForSealing(Error cause)
{
    noticeMissingSecureStore(cause);
    const AsyncMutex::Guard turn = co_await m_asking.lock();
    if (!m_key && m_askNewKey) {
        const std::optional<QString> typed = co_await m_askNewKey(cause);
        if (typed)
            hold(*typed);
    }
    co_return heldCopy();
}

QCoro::Task<std::optional<QString>> RunMasterKey::askForOpeningKey(Opens opens)
{
    const AsyncMutex::Guard turn = co_await m_asking.lock();
    if (m_key || m_askedOpening || !m_askOpeningKey)
        co_return heldCopy();
    // Marked before the answer is known, so a skipped question is not repeated by this method.
    m_askedOpening = true;
    const std::optional<QString> typed = co_await m_askOpeningKey(std::move(opens));
    if (typed)
        hold(*typed);
    co_return heldCopy();
}

QCoro::Task<std::optional<QString>> RunMasterKey::unlock(Opens opens, bool anythingSealed)
{
    const AsyncMutex::Guard turn = co_await m_asking.lock();
    if (m_key)
        co_return std::nullopt;
    std::optional<QString> typed;
    if (anythingSealed && m_askOpeningKey) {
        m_askedOpening = true;
        typed = co_await m_askOpeningKey(std::move(opens));
    } else if (!anythingSealed && m_askNewKey) {
        typed = co_await m_askNewKey(Error{ErrorKind::State, QString()});
    }
    if (!typed)
        co_return std::nullopt;
    hold(*typed);
    co_return heldCopy();
}

} // namespace velkor
