#pragma once

#include <QString>

#include "core/Result.h"

namespace velkor {

// The message of a native error reply. Callers show, log and search its text form,
// "NativeError(<message>)"; a failed call carries that text as its Error's message.
struct NativeError
{
    QString message;

    QString text() const { return QStringLiteral("NativeError(") + message + QLatin1Char(')'); }
    Error toError() const { return makeError(ErrorKind::Protocol, text()); }
};

// The message of a native panic reply (an unexpected exception in the library); text form
// "NativePanic(<message>)". Callers treat it like a NativeError.
struct NativePanic
{
    QString message;

    QString text() const { return QStringLiteral("NativePanic(") + message + QLatin1Char(')'); }
    Error toError() const { return makeError(ErrorKind::Protocol, text()); }
};

} // namespace velkor
