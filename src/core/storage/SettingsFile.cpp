/*
 * Builds the settings export as one JSON object and turns such a file back into an Import. Reading
 * goes from the outside in: the root and its "settings" object are checked first, then the
 * settings members go through SettingsReader, then the vault, keychain and snippet arrays are
 * converted. SettingsReader remembers its first error and lets the remaining members be read, so
 * its error has to be looked at once at the end; the arrays stop at the first failure. The Import
 * is handed out only when all of these steps succeed.
 */
#include "core/storage/SettingsFile.h"

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/model/JsonFieldReader.h"
#include "core/storage/BackupFile.h"
#include "core/storage/RecordList.h"

namespace velkor::SettingsFile {

namespace {

// The members of "settings": null is absent, a value of another type fails the read.
class SettingsReader
{
public:
    // Keeps a reference, so the JSON object must outlive the reader; in readImport the parsed
    // document does.
    explicit SettingsReader(const Json& object) : m_object(object) {}

    // The pointer leads into the JSON object itself. Callers cannot tell an absent member from a
    // null one.
    const Json* value(const char* key) const
    {
        auto it = m_object.find(key);
        return it == m_object.end() || it->is_null() ? nullptr : &*it;
    }

    // None stands for both an absent member and one of the wrong type; only error() tells them
    // apart. The other typed getters work the same way.
    std::optional<QString> text(const char* key)
    {
        const Json* v = value(key);
        if (!v || !check(key, v->is_string(), "a text", *v))
            return std::nullopt;
        return fromJsonText(*v);
    }
    std::optional<bool> boolean(const char* key)
    {
        const Json* v = value(key);
        if (!v || !check(key, v->is_boolean(), "a bool", *v))
            return std::nullopt;
        return v->get<bool>();
    }
    std::optional<qint64> integer(const char* key)
    {
        const Json* v = value(key);
        // nlohmann keeps non-negative integers as unsigned, so one above the signed limit still
        // counts as an integer. It is refused here because 9223372036854775808 would otherwise
        // turn into a negative qint64.
        if (!v || !check(key,
                         v->is_number_integer() &&
                             !(v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX),
                         "an integer", *v))
            return std::nullopt;
        return v->get<qint64>();
    }
    std::optional<double> real(const char* key)
    {
        const Json* v = value(key);
        // Integers are not converted: 14 parses as an integer and is refused, 14.0 is accepted.
        // This is why write casts the font sizes to double.
        if (!v || !check(key, v->is_number_float(), "a number with a fraction part", *v))
            return std::nullopt;
        return v->get<double>();
    }
    const Json* object(const char* key)
    {
        const Json* v = value(key);
        if (!v || !check(key, v->is_object(), "an object", *v))
            return nullptr;
        return v;
    }
    // Skipped unless an object; never an error.
    const Json* objectOrSkip(const char* key) const
    {
        const Json* v = value(key);
        return v && v->is_object() ? v : nullptr;
    }

    const std::optional<Error>& error() const { return m_error; }
    // Keeps the first error, so the message names the earliest bad member in reading order.
    void fail(Error error)
    {
        if (!m_error)
            m_error = std::move(error);
    }

private:
    // Hands ok back unchanged, which lets a getter test and report in one condition. An integer
    // font size gives "settings.fontSize: expected a number with a fraction part, found an
    // integer".
    bool check(const char* key, bool ok, const char* expected, const Json& found)
    {
        if (!ok) {
            // type_name() says "number" for integers and reals alike, so these two are told apart
            // by hand.
            const char* type = found.is_number_integer() ? "an integer"
                               : found.is_number_float() ? "a number with a fraction part"
                                                         : found.type_name();
            fail(makeError(ErrorKind::Format,
                           QStringLiteral("settings.%1: expected %2, found %3")
                               .arg(QLatin1String(key), QLatin1String(expected), QLatin1String(type))));
        }
        return ok;
    }

    const Json& m_object;
    std::optional<Error> m_error;
};

// Has three outcomes: an error when the records cannot be converted, none when the member is
// absent or is no array, and otherwise a list. Callers can thus tell a file without the member
// from one with a list to apply.
template<typename Record>
Result<std::optional<QList<Record>>> readArray(const Json& parent, const char* member, const char* path)
{
    auto it = parent.find(member);
    if (it == parent.end() || !it->is_array())
        return std::optional<QList<Record>>();
    Result<QList<Record>> records = recordsFromJsonArray<Record>(*it, QLatin1String(path));
    if (!records)
        return records.error();
    return std::optional<QList<Record>>(std::move(records).value());
}

} // namespace

QByteArray write(const Contents& contents, qint64 exportedAtMs)
{
    const Settings& s = contents.settings;
    Json settings = Json::object();
    settings["appThemeStyle"] = toJsonText(enumName(s.appThemeStyle));
    settings["customThemeDark"] = s.customThemeDark.toJson();
    settings["customThemeLight"] = s.customThemeLight.toJson();
    settings["terminalThemeId"] = toJsonText(s.terminalThemeId);
    settings["logVerbosity"] = toJsonText(s.logVerbosity);
    settings["transferConcurrency"] = s.transferConcurrency;
    settings["sidebarCollapsed"] = s.sidebarCollapsed;
    settings["masterKey"] = toJsonText(s.masterKey);
    Json knownHosts = Json::object();
    for (auto it = s.knownHosts.cbegin(); it != s.knownHosts.cend(); ++it)
        knownHosts[it.key().toStdString()] = toJsonText(it.value());
    settings["knownHosts"] = std::move(knownHosts);
    settings["customFontPath"] = toJsonText(s.customFontPath);
    // Stored as doubles, nlohmann writes 14 as "14.0".
    settings["fontSize"] = double(s.fontSize);
    settings["terminalFont"] = toJsonText(s.terminalFont);
    settings["terminalFontSize"] = double(s.terminalFontSize);
    settings["terminalTheme"] = terminalColorSchemeToJson(s.terminalTheme);

    Json json = Json::object();
    json["version"] = 1;
    json["exportedAtMs"] = exportedAtMs;
    json["settings"] = std::move(settings);
    json["vault"] =
        Json{{"groups", recordsToJsonArray(contents.groups)}, {"hosts", recordsToJsonArray(contents.hosts)}};
    // The double braces matter: nlohmann reads a list of name and value pairs as an object, while
    // Json{"sshKeys", list} would become an array of two elements.
    json["keychain"] = Json{{"sshKeys", recordsToJsonArray(contents.sshKeys)}};
    json["snippets"] = recordsToJsonArray(contents.snippets);
    return QByteArray::fromStdString(json.dump());
}

namespace {

Result<Import> readImport(const QByteArray& bytes)
{
    Result<Json> parsed = BackupFile::parseJson(bytes);
    if (!parsed)
        return parsed.error();
    const Json& root = parsed.value();
    if (!root.is_object())
        return makeError(ErrorKind::Format, QStringLiteral("The file does not hold a settings export."));
    auto settingsIt = root.find("settings");
    if (settingsIt == root.end() || !settingsIt->is_object())
        return makeError(ErrorKind::Format, QStringLiteral("The file holds no settings."));

    Import in;
    SettingsReader r(*settingsIt);
    in.masterKey = r.text("masterKey").value_or(QString());
    // Called even when the member is absent, since the style in Import has no "none" state.
    in.appThemeStyle = parseAppThemeStyle(r.text("appThemeStyle"));
    if (const Json* dark = r.objectOrSkip("customThemeDark")) {
        Result<CustomAppTheme> theme = CustomAppTheme::fromImportedJson(*dark);
        // An object that is not a valid theme fails the import, while a member that is no object
        // is passed over like an absent one.
        if (!theme)
            r.fail(makeError(ErrorKind::Format,
                             QStringLiteral("settings.customThemeDark: ") + theme.error().message));
        else
            in.customThemeDark = theme.value();
    }
    if (const Json* light = r.objectOrSkip("customThemeLight")) {
        Result<CustomAppTheme> theme = CustomAppTheme::fromImportedJson(*light);
        if (!theme)
            r.fail(makeError(ErrorKind::Format,
                             QStringLiteral("settings.customThemeLight: ") + theme.error().message));
        else
            in.customThemeLight = theme.value();
    }
    in.terminalThemeId = r.text("terminalThemeId");
    in.logVerbosity = r.text("logVerbosity");
    // Clamped while still 64 bits wide, so the narrowing to int cannot change it: 0 becomes 1 and
    // 100 becomes 32.
    if (std::optional<qint64> count = r.integer("transferConcurrency"))
        in.transferConcurrency = int(std::clamp<qint64>(*count, 1, 32));
    in.sidebarCollapsed = r.boolean("sidebarCollapsed");
    if (const Json* knownHosts = r.objectOrSkip("knownHosts")) {
        QMap<QString, QString> map;
        for (auto it = knownHosts->begin(); it != knownHosts->end(); ++it) {
            // A value that is not a string is kept as its JSON text rather than refused, so the
            // number 5 is stored as "5".
            map.insert(QString::fromStdString(it.key()),
                       it->is_string() ? fromJsonText(*it) : QString::fromStdString(it->dump()));
        }
        // An empty object still sets the map, which differs from leaving knownHosts at none.
        in.knownHosts = std::move(map);
    }
    in.customFontPath = r.text("customFontPath");
    in.fontSize = r.real("fontSize");
    in.terminalFont = r.text("terminalFont");
    in.terminalFontSize = r.real("terminalFontSize");
    if (const Json* scheme = r.object("terminalTheme"))
        in.terminalTheme = terminalColorSchemeFromJson(*scheme);
    // Must follow the last typed getter: without this test a member of the wrong type would look
    // absent and be silently left out of the import.
    if (r.error())
        return *r.error();

    if (auto vault = root.find("vault"); vault != root.end() && vault->is_object()) {
        // Set for a vault object even when it holds neither array; groups and hosts then stay
        // none.
        in.hasVault = true;
        Result<std::optional<QList<HostGroup>>> groups =
            readArray<HostGroup>(*vault, "groups", "vault.groups");
        if (!groups)
            return groups.error();
        in.groups = std::move(groups).value();
        Result<std::optional<QList<VaultHost>>> hosts = readArray<VaultHost>(*vault, "hosts", "vault.hosts");
        if (!hosts)
            return hosts.error();
        in.hosts = std::move(hosts).value();
    }
    if (auto keychain = root.find("keychain"); keychain != root.end() && keychain->is_object()) {
        Result<std::optional<QList<SshKey>>> keys =
            readArray<SshKey>(*keychain, "sshKeys", "keychain.sshKeys");
        if (!keys)
            return keys.error();
        in.sshKeys = std::move(keys).value();
    }
    Result<std::optional<QList<Snippet>>> snippets = readArray<Snippet>(root, "snippets", "snippets");
    if (!snippets)
        return snippets.error();
    in.snippets = std::move(snippets).value();
    return in;
}

} // namespace

Result<Import> read(const QByteArray& bytes)
{
    return BackupFile::guardedRead([&] { return readImport(bytes); });
}

} // namespace velkor::SettingsFile
