#include "native/SshAuth.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QStringList>

namespace velkor {

namespace {

const QLatin1String kAuthPrefix("velkor-auth-v1|");
const QLatin1String kMarkerPrefix("velkor-knownhost-v1|");

QString b64(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString knownHostsField(const KnownHostList& knownHosts)
{
    if (knownHosts.isEmpty())
        return {};
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [id, fingerprint] : knownHosts)
        object[id.toStdString()] = fingerprint.toStdString();
    return QString::fromLatin1(QByteArray::fromStdString(object.dump()).toBase64());
}

} // namespace

QString packSshAuth(const KnownHostList& knownHosts, const QString& password,
                    const std::optional<SshAuthKey>& key, const QString& preferredKex,
                    const QString& preferredCipher)
{
    const QString pem = key ? key->privateKeyPem.trimmed() : QString();
    const QString k = knownHostsField(knownHosts);
    const QString kex = preferredKex.trimmed();
    const QString cipher = preferredCipher.trimmed();
    const bool preferences = !kex.isEmpty() || !cipher.isEmpty();
    const QString x = kex.isEmpty() ? QString() : b64(kex);
    const QString y = cipher.isEmpty() ? QString() : b64(cipher);
    const QString tail = QLatin1Char('|') + k + QLatin1Char('|') + x + QLatin1Char('|') + y;

    if (!pem.isEmpty()) {
        QString text = kAuthPrefix + QStringLiteral("key|") + b64(pem) + QLatin1Char('|') +
                       b64(key->passphrase) + QLatin1Char('|') + b64(password);
        if (!k.isEmpty() || preferences)
            text += tail;
        return text;
    }
    if (!k.isEmpty() || preferences || password.startsWith(kAuthPrefix))
        return kAuthPrefix + QStringLiteral("pw|") + b64(password) + tail;
    return password;
}

bool containsKnownHostMarker(QStringView text)
{
    return text.contains(kMarkerPrefix, Qt::CaseSensitive);
}

std::optional<KnownHostMarker> parseKnownHostMarker(QStringView text)
{
    const qsizetype at = text.indexOf(kMarkerPrefix, 0, Qt::CaseSensitive);
    if (at < 0)
        return std::nullopt;
    const QStringList parts = text.mid(at).trimmed().toString().split(QLatin1Char('|'));
    if (parts.size() < 4)
        return std::nullopt;
    KnownHostMarker marker{parts[1], parts[2], parts[3], std::nullopt};
    if (parts.size() >= 5)
        marker.expected = parts[4];
    return marker;
}

} // namespace velkor
