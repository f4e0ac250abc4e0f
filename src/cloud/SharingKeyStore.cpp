/*
 * Stores the two halves of the sharing key pair as separate secure-store entries and makes a new
 * pair when no complete one is there. A request for the pair loads it first, and only an absent or
 * partial pair leads to generation and saving. A failed read, generation or write ends the call
 * with that error.
 */
#include "cloud/SharingKeyStore.h"

#include "native/NativeLib.h"
#include "platform/SecureStore.h"

namespace velkor {

SharingKeyStore::SharingKeyStore(SecureStore& secureStore, NativeLib& native)
    : m_secureStore(secureStore), m_native(native)
{}

QString SharingKeyStore::recipientKey()
{
    return QStringLiteral("velkor.sharing_recipient_v1");
}
QString SharingKeyStore::identityKey()
{
    return QStringLiteral("velkor.sharing_identity_v1");
}

QCoro::Task<Result<std::optional<SharingKeyPair>>> SharingKeyStore::loadSharingKeyPair() const
{
    SecureStore& secure = m_secureStore;
    Result<std::optional<QString>> recipient = co_await secure.read(recipientKey());
    if (!recipient)
        co_return recipient.error();
    Result<std::optional<QString>> identity = co_await secure.read(identityKey());
    if (!identity)
        co_return identity.error();
    // Both reads have succeeded by here, so an absent entry is told apart from an unreadable one:
    // a store failure returns its error above and does not lead to a replacement pair.
    if (!*recipient || (*recipient)->isEmpty() || !*identity || (*identity)->isEmpty())
        co_return std::optional<SharingKeyPair>();
    co_return std::optional(SharingKeyPair{**recipient, **identity});
}

QCoro::Task<Result<void>> SharingKeyStore::saveSharingKeyPair(SharingKeyPair pair) const
{
    SecureStore& secure = m_secureStore;
    // Where neither entry was stored before, a failure between the two writes leaves a recipient
    // alone, which the load reads as no pair.
    Result<void> written = co_await secure.write(recipientKey(), pair.recipient);
    if (!written)
        co_return written;
    co_return co_await secure.write(identityKey(), pair.identity);
}

QCoro::Task<Result<SharingKeyPair>> SharingKeyStore::getOrCreateSharingKeyPair() const
{
    QCoro::Task<Result<std::optional<SharingKeyPair>>> loading = loadSharingKeyPair();
    Result<std::optional<SharingKeyPair>> stored = co_await std::move(loading);
    if (!stored)
        co_return stored.error();
    if (*stored)
        co_return **stored;
    // Before start-up has opened the library every call fails with its not-initialised error.
    Result<std::pair<QString, QString>> made = co_await m_native.api().generateSharingKeyPair();
    if (!made)
        co_return made.error();
    SharingKeyPair pair{made->first, made->second};
    QCoro::Task<Result<void>> saving = saveSharingKeyPair(pair);
    Result<void> saved = co_await std::move(saving);
    if (!saved)
        co_return saved.error();
    co_return pair;
}

} // namespace velkor
