// The preferences file read member by member, with its texts unescaped in place, against
// reading it as one tree as the store did before, on any bytes: the same values (long texts as
// the same UTF-8 bytes, value files as the same names) or the same message.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include "core/model/JsonFieldReader.h"
#include "core/model/JsonReader.h"
#include "platform/JsonPreferencesStore.h"

namespace {

using velkor::ErrorKind;
using velkor::Json;
using velkor::JsonReader;
using velkor::makeError;
using velkor::PreferenceValue;
using velkor::Result;
using Values = velkor::JsonPreferencesStore::Values;
using Loaded = velkor::JsonPreferencesStore::Loaded;

// Counted in UTF-8 bytes, not characters: a text of 4095 bytes stays a QString in values, one of
// 4096 goes to utf8Texts. The two results' utf8Texts are compared directly, so this limit has to
// agree with the store's.
constexpr std::size_t kUtf8KeptFrom = 4096;
constexpr int kFormat = 1;
constexpr int kFormatWithFiles = 2;
// The index is the kind that the switch in parseByTree goes by, with textLists taking its default
// case. The order also decides which section's malformed entry is met first, and so which message
// comes out.
const char* const kSections[] = {"texts", "integers", "reals", "bools", "textLists"};

// Builds the reference result from a whole tree. It stops at the first failure, and since the
// fuzzer compares messages, the order of the checks matters as much as the checks themselves.
Result<Loaded> parseByTree(const QString& path, const QByteArray& bytes)
{
    Json root;
    // Text that does not parse and a root of another type, such as an array, give the same
    // message.
    if (!JsonReader::parse(bytes.constData(), bytes.constData() + bytes.size(), root) || !root.is_object())
        return makeError(ErrorKind::Format,
                         QStringLiteral("Preferences file %1 is not a JSON object").arg(path));
    auto format = root.find("format");
    if (format == root.end() || !format->is_number_integer() ||
        (format->get<int>() != kFormat && format->get<int>() != kFormatWithFiles))
        return makeError(ErrorKind::Format,
                         QStringLiteral("Preferences file %1 has an unknown format").arg(path));

    Loaded loaded;
    Values& values = loaded.values;
    // Both arguments go in with one call, so a key that itself contains "%1" is put in as it is
    // and not filled in again.
    auto malformed = [&path](const QString& key) {
        return makeError(ErrorKind::Format,
                         QStringLiteral("Preferences file %1: malformed entry \"%2\"").arg(path, key));
    };
    for (std::size_t kind = 0; kind < std::size(kSections); ++kind) {
        auto section = root.find(kSections[kind]);
        // A section may be missing; one that is there but is no object fails under its own name.
        if (section == root.end())
            continue;
        if (!section->is_object())
            return malformed(QString::fromLatin1(kSections[kind]));
        for (auto it = section->begin(); it != section->end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            const Json& v = it.value();
            // Stays unset when the entry's type does not fit its section, which the check after
            // the switch turns into a malformed entry.
            std::optional<PreferenceValue> value;
            switch (kind) {
            case 0:
                if (v.is_string()) {
                    const auto& text = v.get_ref<const std::string&>();
                    if (text.size() >= kUtf8KeptFrom) {
                        // The empty text holds the key's place in values, so a later section with
                        // the same key is still caught as a duplicate.
                        value = QString();
                        loaded.utf8Texts.insert(key, QByteArray(text.data(), qsizetype(text.size())));
                    } else {
                        value = QString::fromStdString(text);
                    }
                }
                break;
            case 1:
                // A number counted as unsigned is an integer here too, so the first branch is left
                // with the signed ones. The second takes 9223372036854775807 but not
                // 9223372036854775808, which qint64 cannot hold.
                if (v.is_number_integer() && !v.is_number_unsigned())
                    value = v.get<qint64>();
                else if (v.is_number_unsigned() && v.get<std::uint64_t>() <= INT64_MAX)
                    value = v.get<qint64>();
                break;
            case 2:
                // Integers count as well: 3 is read as 3.0.
                if (v.is_number())
                    value = v.get<double>();
                break;
            case 3:
                if (v.is_boolean())
                    value = v.get<bool>();
                break;
            default:
                if (v.is_array()) {
                    QStringList list;
                    for (const Json& e : v) {
                        // One element that is not a string fails the whole list, under the list's
                        // key. An empty list is accepted.
                        if (!e.is_string())
                            return malformed(key);
                        list.append(QString::fromStdString(e.get<std::string>()));
                    }
                    value = list;
                }
                break;
            }
            // Keys are shared by all sections: "a" under both texts and integers is malformed.
            if (!value || values.contains(key))
                return malformed(key);
            values.insert(key, *value);
        }
    }
    auto files = root.find("files");
    // With format 1 a files member is ignored, whatever its type.
    if (files != root.end() && format->get<int>() == kFormatWithFiles) {
        if (!files->is_object())
            return malformed(QStringLiteral("files"));
        for (auto it = files->begin(); it != files->end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            if (!it->is_string() || values.contains(key) ||
                !velkor::JsonPreferencesStore::isValueFileName(
                    QString::fromStdString(it->get<std::string>())))
                return malformed(key);
            // As with long texts, values holds only an empty place for the key; the file's name
            // goes to files.
            values.insert(key, QString());
            loaded.files.insert(key, QString::fromStdString(it->get<std::string>()));
        }
    }
    return loaded;
}

// Values with the long texts filled in from their bytes.
Values filled(const Loaded& loaded)
{
    Values values = loaded.values;
    // Replaces the placeholder under each long text's key, so what either reader left there does
    // not affect the comparison.
    for (auto it = loaded.utf8Texts.begin(); it != loaded.utf8Texts.end(); ++it)
        values.insert(it.key(), QString::fromUtf8(it.value()));
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (velkor::jsonNestsDeeperThan(bytes, JsonReader::kMaxDepth - 1))
        return 0;
    const QString path = QStringLiteral("p");
    // The store's reader works on this array, while bytes must stay as it came because parseByTree
    // reads it afterwards.
    QByteArray scratch(bytes);
    const Result<Loaded> ours = velkor::JsonPreferencesStore::parseFile(path, scratch);
    const Result<Loaded> reference = parseByTree(path, bytes);
    // Both must succeed or both fail before either the errors or the values can be looked at.
    if (ours.ok() != reference.ok())
        __builtin_trap();
    if (!ours.ok()) {
        if (ours.error().message != reference.error().message)
            __builtin_trap();
        return 0;
    }
    // The long texts are compared as raw bytes first, since decoding could make different invalid
    // UTF-8 look the same.
    if (ours->utf8Texts != reference->utf8Texts || ours->files != reference->files ||
        filled(*ours) != filled(*reference))
        __builtin_trap();
    return 0;
}
