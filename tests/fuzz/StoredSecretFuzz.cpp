// The stored-secret decoder over any text a stored value could hold, opened with a fixed key.
#include <cstddef>
#include <cstdint>

#include <QString>
#include <QStringList>

#include "core/storage/VaultCrypto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString value =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList keys{QStringLiteral("correct horse battery staple")};
    (void)velkor::VaultCrypto::isEncryptedSecret(value);
    (void)velkor::VaultCrypto::decryptWithAny(keys, value);
    return 0;
}
