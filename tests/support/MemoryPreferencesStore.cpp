/*
 * Answers reads and writes from a map, with coroutines that a test can hold and later release
 * through a signal. A held call looks at the values and the failure policy only after its release,
 * so it sees what was changed meanwhile.
 */
#include "support/MemoryPreferencesStore.h"

#include <qcorosignal.h>

namespace velkor::test {

QCoro::Task<Result<std::optional<PreferenceValue>>> MemoryPreferencesStore::read(QString key)
{
    m_readKeys.append(key);
    if (m_holdingReads) {
        ++m_readsInFlight;
        co_await qCoro(this, &MemoryPreferencesStore::readsReleased);
        --m_readsInFlight;
    }
    if (m_fail && m_fail(Operation::Read, key))
        co_return makeError(ErrorKind::Io, QStringLiteral("read of %1 refused").arg(key));
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        co_return std::optional<PreferenceValue>();
    co_return std::optional<PreferenceValue>(*it);
}

QCoro::Task<Result<void>> MemoryPreferencesStore::apply(QList<PreferenceChange> changes)
{
    // Counted before any wait, so two overlapping writes raise the maximum to 2.
    ++m_inFlight;
    m_maxInFlight = qMax(m_maxInFlight, m_inFlight);
    if (m_holding)
        co_await qCoro(this, &MemoryPreferencesStore::released);
    auto touchesHeld = [this](const QList<PreferenceChange>& batch) {
        for (const PreferenceChange& change : batch)
            if (m_heldKeys.contains(change.key))
                return true;
        return false;
    };
    // keyReleased does not say which key, so each waiting batch checks again and waits on if
    // another of its keys is still held.
    while (touchesHeld(changes))
        co_await qCoro(this, &MemoryPreferencesStore::keyReleased);
    --m_inFlight;
    // Every change is checked before the first is stored, so a refused batch leaves the values as
    // they were.
    for (const PreferenceChange& change : std::as_const(changes)) {
        if (m_fail && m_fail(Operation::Write, change.key))
            co_return makeError(ErrorKind::Io, QStringLiteral("write of %1 refused").arg(change.key));
    }
    for (const PreferenceChange& change : std::as_const(changes)) {
        if (change.value)
            m_values.insert(change.key, *change.value);
        else
            m_values.remove(change.key);
        m_writeCounts[change.key] += 1;
    }
    co_return {};
}

QString MemoryPreferencesStore::text(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return {};
    const QString* text = std::get_if<QString>(&*it);
    return text ? *text : QString();
}

void MemoryPreferencesStore::releaseReads()
{
    m_holdingReads = false;
    Q_EMIT readsReleased();
}

void MemoryPreferencesStore::releaseWritesOf(const QString& key)
{
    // Taken out before the signal, because the resumed writes look at the held keys again.
    m_heldKeys.remove(key);
    Q_EMIT keyReleased();
}

void MemoryPreferencesStore::releaseWrites()
{
    m_holding = false;
    Q_EMIT released();
}

} // namespace velkor::test
