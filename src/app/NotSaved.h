#pragma once

#include <QString>

#include "core/Result.h"

namespace velkor {

// What the user reads when a setting they changed could not be written: it is in use, but only
// until Velkor closes, and why.
inline QString settingNotSavedMessage(const QString& what, const Error& error)
{
    return what + QStringLiteral(" is in use until Velkor closes, but it could not be saved: ") +
           error.message.trimmed();
}

} // namespace velkor
