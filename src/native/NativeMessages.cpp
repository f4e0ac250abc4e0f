/*
 * Turns messages that are not a success into Error values. The first byte selects the case: 1 is
 * an error, 3 a panic and 2 the end of a stream; text and kind are then read by a ReplyReader that
 * starts behind that byte. When such a read fails, malformed wraps the reason the reader has
 * stored, so it must be called only after the reader has failed.
 */
#include "native/NativeMessages.h"

#include "native/NativeError.h"

namespace velkor::detail {

Error malformed(const contract::OpInfo& op, const char* what, const wire::ReplyReader& reader)
{
    return makeError(ErrorKind::Format,
                     QStringLiteral("Malformed %1 of %2: %3")
                         .arg(QLatin1String(what), QLatin1String(op.name), reader.error()));
}

Error failureOf(const QByteArray& message, const contract::OpInfo& op, bool onCallPort)
{
    const QLatin1String name(op.name);
    if (message.isEmpty())
        return makeError(ErrorKind::Format, QStringLiteral("Empty message for %1").arg(name));
    // Going through quint8 keeps bytes above 127 positive: 0xFF is reported as action=255, not as
    // -1.
    const int action = static_cast<quint8>(message[0]);
    switch (action) {
    case 1:
    case 3: {
        // An operation of this kind expects no error reply on its call port, so the raw bytes are
        // shown as hex instead of being parsed.
        if (action == 1 && onCallPort && op.kind == contract::OpKind::CallNoError)
            return makeError(ErrorKind::Protocol,
                             QStringLiteral("An error reply came for %1, which has no error decoder: %2")
                                 .arg(name, QString::fromLatin1(message.toHex(' '))));
        wire::ReplyReader reader(message, 1);
        QString text;
        if (!reader.getText(text))
            return malformed(op, action == 1 ? "error reply" : "panic reply", reader);
        if (action == 3)
            return NativePanic{text}.toError();
        // The kind byte after the text; a library that sends none leaves the kind unknown.
        quint8 kind = static_cast<quint8>(contract::ErrorKind::Protocol);
        // With one byte left, getU8 takes it and nothing remains, so the kind stands. With two
        // left, one remains after the read and the whole reply counts as malformed.
        if (reader.remaining() > 0 && reader.getU8(kind) && reader.remaining() > 0)
            reader.fail(
                QStringLiteral("unexpected bytes at offset %1 after the error kind").arg(reader.offset()));
        if (!reader.ok())
            return malformed(op, "error reply", reader);
        return NativeError{text, nativeErrorKind(kind)}.toError();
    }
    case 2:
        return makeError(ErrorKind::Protocol,
                         QStringLiteral("The stream ended where %1 expected its reply").arg(name));
    default:
        return makeError(ErrorKind::Protocol, QStringLiteral("Unsupported message (action=%1)").arg(action));
    }
}

Error notInitialised()
{
    return makeError(ErrorKind::State, QStringLiteral("The native bridge has not been initialised: call "
                                                      "NativeLib::init() first"));
}

} // namespace velkor::detail
