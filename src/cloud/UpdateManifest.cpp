/*
 * Turns the bytes of a manifest reply into an UpdateManifest, and derives the manifest's and its
 * signature's addresses. Parsing looks each field up under its accepted key names, converts it
 * strictly and stops at the first required field that fails, so the caller gets either a complete
 * manifest or one Format error. A missing build or missing notes are simply left unset. Only the
 * form is judged: an expiry already in the past still parses.
 */
#include "cloud/UpdateManifest.h"

#include <nlohmann/json.hpp>

#include "core/model/JsonReader.h"

namespace velkor {
namespace {

// A key counts as absent when it is missing or null; any other value is read by its text form.
std::optional<QString> textOf(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // A JSON number is read too: 42 becomes "42", the same as the string "42".
    return QString::fromStdString(it->dump());
}

// The first key present wins, even with blank text: with "latest_version" set to "" and "version"
// to "2.0", the result is "" and the manifest is refused.
std::optional<QString> firstText(const Json& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (std::optional<QString> text = textOf(object, key))
            return text;
    }
    return std::nullopt;
}

std::optional<qint64> decimal(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        // isDigit() also accepts digits of other scripts, hence the ASCII test; a sign may only
        // come first. A lone "+" gets through here and fails in toLongLong, as does a number
        // beyond 64 bits.
        if (!(c.isDigit() && c.unicode() < 128) &&
            !(i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+'))))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// Absolute: a scheme, and no fragment.
std::optional<QUrl> absoluteUrl(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.hasFragment())
        return std::nullopt;
    return url;
}

Error formatError(const char* message)
{
    return Error{ErrorKind::Format,
                 QStringLiteral("The update manifest is not valid: ") + QString::fromUtf8(message)};
}

} // namespace

Result<UpdateManifest> UpdateManifest::fromJsonBytes(const QByteArray& body)
{
    Json root;
    if (!JsonReader::parse(body.constData(), body.constData() + body.size(), root))
        return Error{ErrorKind::Format, QStringLiteral("The update manifest is not valid: it is not JSON")};
    if (!root.is_object())
        return formatError("Invalid JSON root");
    UpdateManifest m;
    m.latestVersion = firstText(root, {"latest_version", "version"}).value_or(QString()).trimmed();
    if (m.latestVersion.isEmpty())
        return formatError("Missing latest_version");
    // A build that is present but not a whole number leaves latestBuild unset and does not fail
    // the manifest.
    if (const std::optional<QString> build = firstText(root, {"latest_build", "build"}))
        m.latestBuild = decimal(*build);
    const std::optional<QString> url = firstText(root, {"download_url", "url"});
    const std::optional<QUrl> download = url ? absoluteUrl(*url) : std::nullopt;
    if (!download)
        return formatError("Missing or invalid download_url");
    m.downloadUrl = *download;
    if (const std::optional<QString> notes = firstText(root, {"notes", "changelog", "release_notes"});
        notes && !notes->trimmed().isEmpty())
        m.notes = notes->trimmed();
    const QByteArray digest = textOf(root, "sha256").value_or(QString()).trimmed().toLatin1();
    m.sha256 = QByteArray::fromHex(digest);
    // fromHex skips characters that are not hex digits, so the lengths and the round trip together
    // prove the text: 64 characters with two stray ones decode to 31 bytes and are refused.
    if (digest.size() != 64 || m.sha256.size() != 32 || m.sha256.toHex() != digest.toLower())
        return formatError("Missing or invalid sha256");
    const QString expires = textOf(root, "expires_at").value_or(QString()).trimmed();
    // A trailing "Z" gives a UTC time and "+02:00" an offset time; with neither, Qt reads it as
    // local time. Absent text gives an invalid time.
    m.expiresAt = QDateTime::fromString(expires, Qt::ISODateWithMs);
    // A time without its zone could mean any of them.
    if (!m.expiresAt.isValid() || m.expiresAt.timeSpec() == Qt::LocalTime)
        return formatError("Missing or invalid expires_at");
    return m;
}

std::optional<QUrl> updateManifestUri(const QString& configured)
{
    const QString text = configured.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    // The host is tested by itself because an address can have a scheme and still name no host.
    if (!url.isValid() || url.isRelative() ||
        url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QUrl manifestSignatureUrl(const QUrl& manifest)
{
    QUrl url = manifest;
    // Only the path changes, so a query stays behind it: "/m.json?c=1" becomes "/m.json.sig?c=1".
    url.setPath(manifest.path() + QStringLiteral(".sig"));
    return url;
}

} // namespace velkor
