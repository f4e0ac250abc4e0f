/*
 * Turns the string maps the native side answers with into typed values, and words the message for
 * when it cannot be reached. The functions keep no state, and a missing or malformed field becomes
 * a default or an absent value instead of an error.
 */
#include "tunnel/AppTunnelReplies.h"

namespace velkor {

AppTunnelResult parseAppTunnelResult(const QMap<QString, QString>& reply)
{
    // A reply without "ok" counts as a failure.
    const QString ok = reply.value(QStringLiteral("ok"), QStringLiteral("false"));
    return {.ok = ok == QLatin1String("1") || ok.toLower() == QLatin1String("true"),
            .message = reply.value(QStringLiteral("message"))};
}

std::optional<qint64> parseTunnelInteger(const QString& text)
{
    const QString t = text.trimmed();
    // QString::toLongLong also takes blanks inside and other bases; only plain decimals count here.
    qsizetype i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        ++i;
    // Empty text and a lone sign both end here, having no digit to read.
    if (i == t.size())
        return std::nullopt;
    for (qsizetype j = i; j < t.size(); ++j) {
        if (t[j] < QLatin1Char('0') || t[j] > QLatin1Char('9'))
            return std::nullopt;
    }
    // Digits alone can still overflow: 9223372036854775808 is one more than a qint64 holds, so the
    // conversion clears ok and the result is none.
    bool ok = false;
    const qint64 value = t.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

AppTunnelStats parseAppTunnelStats(const QMap<QString, QString>& reply)
{
    return {.ok = reply.value(QStringLiteral("ok")) == QLatin1String("1"),
            .message = reply.value(QStringLiteral("message")).trimmed(),
            .rxBytes = parseTunnelInteger(reply.value(QStringLiteral("rxBytes"))).value_or(0),
            .txBytes = parseTunnelInteger(reply.value(QStringLiteral("txBytes"))).value_or(0),
            .lastHandshakeAgeSecs =
                reply.contains(QStringLiteral("lastHandshakeAgeSecs"))
                    ? parseTunnelInteger(reply.value(QStringLiteral("lastHandshakeAgeSecs")))
                    : std::nullopt};
}

QString appTunnelBackendUnavailable(const QString& error)
{
    return QStringLiteral(
               "App Tunnel backend not available yet. Run: cmake --build build --target "
               "velkor_native (the native library is built from velkor_native/contract/NativeOps.def)\n"
               "Error: ") +
           error;
}

} // namespace velkor
