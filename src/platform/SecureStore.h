#pragma once

#include <optional>

#include <QString>
#include <qcorotask.h>

#include "core/Result.h"

namespace velkor {

// Texts kept under the operating system's data protection. An absent key reads as none; a store
// that cannot answer fails the call, which callers must not take for "absent".
class SecureStore
{
public:
    virtual ~SecureStore() = default;

    virtual QCoro::Task<Result<std::optional<QString>>> read(QString key) = 0;
    virtual QCoro::Task<Result<void>> write(QString key, QString value) = 0;
    // Removing an absent key succeeds.
    virtual QCoro::Task<Result<void>> remove(QString key) = 0;
};

} // namespace velkor
