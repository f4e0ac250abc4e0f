#pragma once

#include <optional>

#include <QString>
#include <qcorotask.h>

#include "core/Result.h"

namespace velkor {

class NativeLib;
class SecureStore;

// The installation's sharing key pair: the recipient is published on the account, the identity
// never leaves the machine.
struct SharingKeyPair
{
    QString recipient;
    QString identity;
};

// Keeps the pair in the secure store; the native library makes it once.
class SharingKeyStore
{
public:
    SharingKeyStore(SecureStore& secureStore, NativeLib& native);

    // None when either part is absent or empty (a partial pair is replaced).
    QCoro::Task<Result<std::optional<SharingKeyPair>>> loadSharingKeyPair() const;
    QCoro::Task<Result<void>> saveSharingKeyPair(SharingKeyPair pair) const;
    // The stored pair, or a new one, given only after it has been stored.
    QCoro::Task<Result<SharingKeyPair>> getOrCreateSharingKeyPair() const;

    static QString recipientKey();
    static QString identityKey();

private:
    SecureStore& m_secureStore;
    NativeLib& m_native;
};

} // namespace velkor
