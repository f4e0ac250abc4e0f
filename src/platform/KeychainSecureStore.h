#pragma once

#include "platform/SecureStore.h"

namespace velkor {

// The secure store over QtKeychain (Credential Manager on Windows, the Secret Service on Linux).
// It never falls back to a plain file: without a keychain every call fails.
class KeychainSecureStore final : public SecureStore
{
public:
    static QString defaultService() { return QStringLiteral("Velkor"); }

    explicit KeychainSecureStore(QString service = defaultService());

    QCoro::Task<Result<std::optional<QString>>> read(QString key) override;
    QCoro::Task<Result<void>> write(QString key, QString value) override;
    QCoro::Task<Result<void>> remove(QString key) override;

private:
    QString m_service;
};

} // namespace velkor
