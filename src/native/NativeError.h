#pragma once

#include <QString>

#include "contract/NativeContract.h"
#include "core/Result.h"

namespace velkor {

// The app's kind for a kind code of the library (contract/ErrorKinds.def): the byte after an
// error reply's text, or a transfer event's errorKind. A code it does not know is Protocol.
inline ErrorKind nativeErrorKind(quint8 code)
{
    switch (static_cast<contract::ErrorKind>(code)) {
    case contract::ErrorKind::Cancelled:
        return ErrorKind::Cancelled;
    case contract::ErrorKind::HostKey:
        return ErrorKind::HostKey;
    case contract::ErrorKind::Auth:
        return ErrorKind::Auth;
    case contract::ErrorKind::Network:
        return ErrorKind::Network;
    case contract::ErrorKind::Io:
        return ErrorKind::Io;
    case contract::ErrorKind::Tunnel:
        // Not connected because the App Tunnel must carry it and is down: a failure to connect,
        // never retried into a direct connection (the library refuses those); the text says why.
        return ErrorKind::Network;
    case contract::ErrorKind::Protocol:
        break;
    }
    return ErrorKind::Protocol;
}

// The message of a native error reply. Callers show, log and search its text form, which is the
// library's own message: users read it in terminals, dialogs and logs, so no wrapper is added. A
// failed call carries that text as its Error's message and the reply's kind as its Error's kind
// (Protocol when the reply names none); code decides on the kind, never on the wording. A reply
// without a message still says that something failed.
struct NativeError
{
    QString message;
    ErrorKind kind = ErrorKind::Protocol;

    QString text() const { return message.isEmpty() ? QStringLiteral("Unknown error") : message; }
    Error toError() const { return makeError(kind, text()); }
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
