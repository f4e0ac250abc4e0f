/*
 * Packs SSH credentials into one text and parses host-key markers. Packing turns the trusted keys
 * into Base64 JSON and joins it with the encoded key, password and preferences by "|"; Base64 has
 * no "|", so the fields can't run into each other. Parsing checks the frame, the characters, the
 * field count and then the fields, and gives nothing as soon as one check fails.
 */
#include "native/SshAuth.h"

#include <algorithm>
#include <utility>

#include <QByteArray>
#include <QStringList>

namespace velkor {

namespace {

const QLatin1String kAuthPrefix("velkor-auth-v1|");
const QLatin1String kMarkerPrefix("velkor-knownhost-v1|");

// "SHA256:" and the unpadded Base64 of 32 bytes, as the library writes a fingerprint.
bool isSha256Fingerprint(QStringView fp)
{
    const QLatin1String head("SHA256:");
    // 32 bytes are 256 bits, which at 6 bits a character take 43 characters, so the whole text has
    // 7 + 43 = 50. The size is checked before sliced(), which needs its start to lie within the
    // text.
    if (fp.size() != head.size() + 43 || !fp.startsWith(head))
        return false;
    for (const QChar c : fp.sliced(head.size())) {
        const char16_t u = c.unicode();
        const bool base64 = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                            u == '+' || u == '/';
        if (!base64)
            return false;
    }
    return true;
}

QString b64(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// A JSON string as the JSON library writes one: UTF-8 as it is, the short escapes, other control
// characters as \u00xx.
void appendJsonString(QByteArray& out, const QByteArray& utf8)
{
    out += '"';
    for (const char ch : utf8) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the test for c <
        // 0x20 and be escaped as a control character.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xf];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// The JSON object of the trusted keys (a repeated id keeps its first place and its last key),
// written here: every file call of a transfer packs it, and the JSON library's writer cost more
// than the rest of the packing.
QString knownHostsField(const KnownHostList& knownHosts)
{
    // No trusted keys give an empty field, not an encoded "{}"; packSshAuth tests for that when it
    // decides whether a record is needed.
    if (knownHosts.isEmpty())
        return {};
    QList<std::pair<QByteArray, QByteArray>> entries;
    entries.reserve(knownHosts.size());
    for (const auto& [id, fingerprint] : knownHosts) {
        const QByteArray key = id.toUtf8();
        const auto same =
            std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == key; });
        if (same != entries.end())
            same->second = fingerprint.toUtf8();
        else
            entries.append({key, fingerprint.toUtf8()});
    }
    QByteArray json = "{";
    for (const auto& [key, value] : entries) {
        // Only the opening brace so far means this is the first entry, which takes no comma.
        if (json.size() > 1)
            json += ',';
        appendJsonString(json, key);
        json += ':';
        appendJsonString(json, value);
    }
    json += '}';
    return QString::fromLatin1(json.toBase64());
}

} // namespace

QString packSshAuth(const KnownHostList& knownHosts, const QString& password,
                    const std::optional<SshAuthKey>& key, const QString& preferredKex,
                    const QString& preferredCipher)
{
    // A key of nothing but whitespace trims to empty and counts as no key, so the password path
    // below is taken.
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
        // Without trusted keys or preferences a key record ends after the password. The tail adds
        // three more fields, empty ones included, so that each keeps its position.
        if (!k.isEmpty() || preferences)
            text += tail;
        return text;
    }
    // A password record carries the tail in any case: a password beginning with the prefix, with
    // nothing else set, gives "pw|", its Base64 and then "|||".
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
    if (!text.startsWith(kMarkerPrefix, Qt::CaseSensitive) || !text.endsWith(QLatin1Char('|')))
        return std::nullopt;
    // Format characters, such as a zero-width joiner, can't be seen when the id is shown, so two
    // different ids could look the same.
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return std::nullopt;
    }
    // status | id | presented | expected, then the empty rest after the closing separator.
    const QList<QStringView> parts = text.mid(kMarkerPrefix.size()).split(QLatin1Char('|'));
    // After the prefix, "new|h:22|SHA256:...||" splits into the status, the id, the fingerprint,
    // an empty expected and the empty rest, which makes 5. A "|" inside the id would make 6 and be
    // refused.
    if (parts.size() != 5 || !parts[4].isEmpty())
        return std::nullopt;
    const QStringView status = parts[0];
    const QStringView id = parts[1];
    const QStringView presented = parts[2];
    const QStringView expected = parts[3];
    const bool isNew = status == QLatin1String("new");
    if (!isNew && status != QLatin1String("mismatch"))
        return std::nullopt;
    if (id.isEmpty() || !isSha256Fingerprint(presented) || (isNew && !expected.isEmpty()))
        return std::nullopt;
    KnownHostMarker marker{status.toString(), id.toString(), presented.toString(), std::nullopt};
    if (!expected.isEmpty())
        marker.expected = expected.toString();
    return marker;
}

std::optional<KnownHostMarker> parseKnownHostMarkerError(QStringView errorText)
{
    return parseKnownHostMarker(errorText);
}

std::optional<KnownHostMarker> parseKnownHostMarkerError(const Error& error)
{
    // Other kinds of failure are turned away before their text is looked at, so a marker quoted in
    // one is not taken for a host-key question.
    if (error.kind != ErrorKind::HostKey)
        return std::nullopt;
    return parseKnownHostMarker(error.message);
}

} // namespace velkor
