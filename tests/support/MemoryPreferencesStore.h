#pragma once

#include <functional>

#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>

#include "platform/PreferencesStore.h"

namespace velkor::test {

// Preferences in memory, for unit tests: writes can be held in flight to test what overlaps them,
// and chosen calls can be made to fail.
class MemoryPreferencesStore final : public QObject, public PreferencesStore
{
    Q_OBJECT

public:
    enum class Operation
    {
        Read,
        Write
    };
    using FailurePolicy = std::function<bool(Operation, const QString& key)>;

    QCoro::Task<Result<std::optional<PreferenceValue>>> read(QString key) override;
    QCoro::Task<Result<void>> apply(QList<PreferenceChange> changes) override;

    QMap<QString, PreferenceValue>& values() { return m_values; }
    QString text(const QString& key) const;
    void setText(const QString& key, const QString& text) { m_values.insert(key, text); }

    void setFailurePolicy(FailurePolicy policy) { m_fail = std::move(policy); }

    // While held, reads wait until released; each read's key is noted in the order asked.
    void holdReads() { m_holdingReads = true; }
    void releaseReads();
    const QStringList& readKeys() const { return m_readKeys; }
    int readsInFlight() const { return m_readsInFlight; }

    // While held, writes wait (in flight) until released; the changes land when they complete.
    void holdWrites() { m_holding = true; }
    void releaseWrites();
    // While a key is held, a write that touches it waits until that key is released; writes of
    // other keys go through, so a test decides which of two overlapping saves lands first.
    void holdWritesOf(const QString& key) { m_heldKeys.insert(key); }
    void releaseWritesOf(const QString& key);
    int writesInFlight() const { return m_inFlight; }
    int maxWritesInFlight() const { return m_maxInFlight; }
    // Completed writes of one key.
    int writeCount(const QString& key) const { return m_writeCounts.value(key); }

Q_SIGNALS:
    void released();
    void keyReleased();
    void readsReleased();

private:
    QMap<QString, PreferenceValue> m_values;
    QMap<QString, int> m_writeCounts;
    FailurePolicy m_fail;
    bool m_holding = false;
    QSet<QString> m_heldKeys;
    bool m_holdingReads = false;
    int m_readsInFlight = 0;
    QStringList m_readKeys;
    int m_inFlight = 0;
    int m_maxInFlight = 0;
};

} // namespace velkor::test
