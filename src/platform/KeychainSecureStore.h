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

    // Loads the keychain's client library on a worker thread where the first call would load it
    // on the caller's (the Secret Service's, with a session bus to reach it). Call once the
    // application object exists; calls never wait for it.
    static void preloadClient();

    QCoro::Task<Result<std::optional<QString>>> read(QString key) override;
    QCoro::Task<Result<void>> write(QString key, QString value) override;
    QCoro::Task<Result<void>> remove(QString key) override;

private:
    QString m_service;
};

} // namespace velkor
