// The readers of what the App Tunnel takes from outside: a ".conf" file the user picks (its name
// and its bytes) and the text maps the native side answers with. Whatever comes in, the import
// keeps every byte as one character and proposes a trimmed name; the map readers never
// count a sample as working unless it said "1".
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QMap>
#include <QString>

#include "tunnel/AppTunnelReplies.h"
#include "tunnel/TunnelConfigs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype cut = input.indexOf('\n');
    const QByteArray head = cut < 0 ? input : input.left(cut);
    const QByteArray body = cut < 0 ? QByteArray() : input.mid(cut + 1);

    // As a picked file: the first line its name, the rest its bytes.
    const velkor::ImportedTunnelConfig imported = velkor::importTunnelConfig(QString::fromUtf8(head), body);
    if (imported.configText.size() != body.size())
        __builtin_trap();
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (imported.configText.at(i).unicode() != static_cast<unsigned char>(body.at(i)))
            __builtin_trap();
    }
    if (imported.name != imported.name.trimmed())
        __builtin_trap();

    // As a native reply: "key=value" lines.
    QMap<QString, QString> reply;
    for (const QByteArray& line : input.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            reply.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    const velkor::AppTunnelStats stats = velkor::parseAppTunnelStats(reply);
    if (stats.ok != (reply.value(QStringLiteral("ok")) == QLatin1String("1")))
        __builtin_trap();
    if (stats.message != stats.message.trimmed())
        __builtin_trap();
    const velkor::AppTunnelResult result = velkor::parseAppTunnelResult(reply);
    if (result.ok && reply.value(QStringLiteral("ok")).toLower() != QLatin1String("true") &&
        reply.value(QStringLiteral("ok")) != QLatin1String("1"))
        __builtin_trap();
    if (const std::optional<qint64> n = velkor::parseTunnelInteger(QString::fromUtf8(head))) {
        if (velkor::parseTunnelInteger(QString::number(*n)) != n)
            __builtin_trap();
    }
    return 0;
}
