#pragma once

#include <functional>

#include <QHash>

#include "platform/SecureStore.h"

namespace velkor {

// A secure store in memory, for unit tests: it can be told to refuse chosen calls.
class MemorySecureStore final : public SecureStore
{
public:
    enum class Operation
    {
        Read,
        Write,
        Remove
    };
    // Answers true for a call that should fail.
    using FailurePolicy = std::function<bool(Operation, const QString& key)>;

    QCoro::Task<Result<std::optional<QString>>> read(QString key) override;
    QCoro::Task<Result<void>> write(QString key, QString value) override;
    QCoro::Task<Result<void>> remove(QString key) override;

    void setFailurePolicy(FailurePolicy policy) { m_fail = std::move(policy); }
    // Direct access for test set-up and checks.
    QHash<QString, QString>& values() { return m_values; }

private:
    bool fails(Operation op, const QString& key) const { return m_fail && m_fail(op, key); }

    QHash<QString, QString> m_values;
    FailurePolicy m_fail;
};

} // namespace velkor
