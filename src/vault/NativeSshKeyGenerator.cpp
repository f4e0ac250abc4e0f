/*
 * Adapts the native library's key generation to the key editor's generator type, turning the
 * returned pair of strings into a GeneratedSshKey.
 */
#include "vault/NativeSshKeyGenerator.h"

#include "native/NativeLib.h"

namespace velkor {

// The strings are taken by value so they live in the coroutine frame across the wait; api is a
// reference and must outlive the task.
QCoro::Task<Result<GeneratedSshKey>> generateSshKey(NativeApi& api, QString algorithm, quint32 bits,
                                                    QString passphrase)
{
    Result<std::pair<QString, QString>> pair = co_await api.generateSshKey(algorithm, bits, passphrase);
    if (!pair)
        co_return pair.error();
    co_return GeneratedSshKey{std::move(pair->first), std::move(pair->second)};
}

SshKeyGenerator nativeSshKeyGenerator(NativeLib& native)
{
    return [&native](QString algorithm, quint32 bits, QString passphrase) {
        // The bridge is taken at the moment of each call.
        return generateSshKey(native.api(), std::move(algorithm), bits, std::move(passphrase));
    };
}

} // namespace velkor
