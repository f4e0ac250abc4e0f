/*
 * Reads a host from JSON, writes it back, and formats its address with a port. Both directions
 * walk the same field table through forEachHostField, whose rows give a key, a member pointer and
 * a form; the form's type picks the overload that reads or writes the field. Reading fills one
 * Fields object in table order, so a later field can depend on an earlier one. Faults gather in
 * the JsonFieldReader, or in a separate error for tags, and are checked once the walk is over.
 */
#include "core/model/VaultHost.h"

#include <nlohmann/json.hpp>

#include "core/model/HostFields.h"
#include "core/model/JsonFieldReader.h"
#include "core/model/JsonFields.h"
#include "core/model/JsonReader.h"

namespace velkor {
namespace {

// A trimmed text; blank means none.
std::optional<QString> trimmedId(JsonFieldReader& r, const char* key)
{
    std::optional<QString> text = r.optionalSharedText(key);
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// An integer is taken as it is; a text is read as a decimal number; anything that fails gives
// the kind's port. Other JSON types are errors.
qint64 readPort(JsonFieldReader& r, const char* key, ConnectionKind kind)
{
    // With the text " 2222 " the port is 2222; with "abc" or an empty text the conversion fails
    // and the kind's port is used. A number such as 22.5 is neither an integer nor a text, so it
    // is a type error.
    const Json* v = r.value(key);
    if (v && v->is_number_integer())
        return r.integer(key);
    if (v && !v->is_string()) {
        r.typeError(key, "an integer or a text");
        // The value only lets the walk go on.
        return defaultPort(kind);
    }
    bool ok = false;
    // With no value, ok stays false, so the 0 is never returned and the kind's port is.
    const qint64 port = v ? fromJsonText(*v).trimmed().toLongLong(&ok) : 0;
    return ok ? port : defaultPort(kind);
}

// What one element of the tags array gave; false (with error set) when it is no tag.
bool addTag(Result<std::optional<HostTag>> tag, QList<HostTag>& tags, std::optional<Error>& error)
{
    if (!tag) {
        error = makeError(ErrorKind::Format, QStringLiteral("VaultHost.tags: ") + tag.error().message);
        return false;
    }
    // An element may give neither a tag nor an error; it is then left out and reading goes on.
    if (*tag)
        tags.append(**tag);
    return true;
}

// The tags array as read in place: its object elements become tags without a tree each.
QList<HostTag> readTagsInPlace(std::string_view array, std::optional<Error>& error)
{
    // One per thread, reused for every host's tags; tags hold no hosts, so no reader nests.
    static thread_local JsonFields fields;
    QList<HostTag> tags;
    JsonReader reader(array.data(), array.data() + array.size());
    // The reader must enter the array before nextMembers can be called.
    if (!reader.enterTopArray())
        return tags;
    Json element;
    for (;;) {
        const JsonReader::Element next = reader.nextMembers(fields, element);
        if (next == JsonReader::Element::End)
            break;
        Result<std::optional<HostTag>> tag = std::optional<HostTag>();
        // Members were read straight into fields, which the next round reuses, so the tag is built
        // before going on. The result is then wrapped as an optional, error included, so that both
        // branches hand addTag the same type.
        if (next == JsonReader::Element::Members) {
            Result<HostTag> object = HostTag::fromFields(fields);
            tag = object ? Result<std::optional<HostTag>>(std::optional<HostTag>(std::move(object).value()))
                         : Result<std::optional<HostTag>>(object.error());
        } else {
            // Elements that are not objects come here, and so do objects of more than 256 members,
            // which nextMembers gives as a tree.
            tag = HostTag::fromDynamic(element);
        }
        // One bad tag drops those already gathered; the error left behind makes readHost fail for
        // the whole host.
        if (!addTag(std::move(tag), tags, error))
            return {};
    }
    return tags;
}

QList<HostTag> readTags(JsonFieldReader& r, const char* key, std::optional<Error>& error)
{
    // A field that still has its input bytes is read from them, and its first byte tells whether
    // it is an array. Otherwise the value is walked as a tree. On both paths a value that is not
    // an array gives no tags and no error.
    const JsonFields::Field* field = r.field(key);
    if (field && !field->inputValue.empty())
        return field->inputValue.front() == '[' ? readTagsInPlace(field->inputValue, error)
                                                : QList<HostTag>();
    QList<HostTag> tags;
    const Json* v = r.value(key);
    if (!v || !v->is_array())
        return tags;
    for (const Json& element : *v) {
        Result<std::optional<HostTag>> tag = HostTag::fromDynamic(element);
        if (!addTag(std::move(tag), tags, error))
            return {};
    }
    return tags;
}

// One field of the vault file by its form; f holds the fields read before it (the port's
// default is the kind's).
struct FieldReader
{
    JsonFieldReader& r;
    const VaultHost::Fields& f;
    std::optional<Error>& tagError;

    // The unnamed form parameter exists only to choose the overload. A form used in the field
    // table needs a read here and a matching written below, or the walks do not compile.
    void read(const char* key, hostForm::Text, QString& out) { out = r.text(key); }
    void read(const char* key, hostForm::SharedText, QString& out) { out = r.sharedText(key); }
    void read(const char* key, hostForm::Id, std::optional<QString>& out) { out = trimmedId(r, key); }
    template<typename E> void read(const char* key, hostForm::Enum, E& out)
    {
        parseHostEnum(r.sharedText(key), out);
    }
    template<typename E> void read(const char* key, hostForm::OptionalEnum, std::optional<E>& out)
    {
        std::optional<QString> text = r.optionalSharedText(key);
        // A blank text counts as unset and is not given to the enum parser.
        if (!text || text->trimmed().isEmpty()) {
            out = std::nullopt;
            return;
        }
        E value{};
        parseHostEnum(*text, value);
        out = value;
    }
    void read(const char* key, hostForm::Port, qint64& out) { out = readPort(r, key, f.kind); }
    void read(const char* key, hostForm::Tags, QList<HostTag>& out) { out = readTags(r, key, tagError); }
    void read(const char* key, hostForm::Integer, qint64& out) { out = r.integer(key); }
    void read(const char* key, hostForm::Bool, bool& out) { out = r.boolean(key); }
    void read(const char* key, hostForm::OptionalBool, std::optional<bool>& out)
    {
        out = r.optionalBool(key);
    }
};

// Text and SharedText hold the same C++ type and differ only in how they are read, so both are
// written alike; the same goes for Port and Integer.
Json written(const QString& text, hostForm::Text)
{
    return toJsonText(text);
}
Json written(const QString& text, hostForm::SharedText)
{
    return toJsonText(text);
}
Json written(const std::optional<QString>& id, hostForm::Id)
{
    return toJsonText(id);
}
template<typename E> Json written(E value, hostForm::Enum)
{
    return toJsonText(enumName(value));
}
template<typename E> Json written(const std::optional<E>& value, hostForm::OptionalEnum)
{
    // An unset value is written as null, so its key stays in the object.
    return value ? toJsonText(enumName(*value)) : Json(nullptr);
}
Json written(qint64 port, hostForm::Port)
{
    return port;
}
Json written(const QList<HostTag>& tags, hostForm::Tags)
{
    Json array = Json::array();
    for (const HostTag& tag : tags)
        array.push_back(tag.toJson());
    return array;
}
Json written(qint64 value, hostForm::Integer)
{
    return value;
}
Json written(bool value, hostForm::Bool)
{
    return value;
}
Json written(const std::optional<bool>& value, hostForm::OptionalBool)
{
    return value ? Json(*value) : Json(nullptr);
}

Result<VaultHost> readHost(JsonFieldReader& r)
{
    std::optional<Error> tagError;
    VaultHost::Fields f;
    // The reader refers to f and tagError, so values land in f directly and the port can look up
    // the kind already stored there.
    FieldReader fields{r, f, tagError};
    // The kind's row has to come before the port's in the table; otherwise a missing port would
    // get the default of the kind that f started with.
    forEachHostField(
        [&](const HostFieldRow& row, auto member, auto form) { fields.read(row.jsonKey, form, f.*member); });
    // When both errors are set, the reader's is the one returned.
    if (r.error())
        return *r.error();
    if (tagError)
        return *tagError;
    return VaultHost(std::move(f));
}

} // namespace

VaultHost VaultHost::copyWith(const Changes& changes) const
{
    Fields f = m;
    // Just these three fields can be replaced; all others are carried over from this host.
    if (changes.password)
        f.password = *changes.password;
    if (changes.groupId)
        f.groupId = *changes.groupId;
    if (changes.popularity)
        f.popularity = *changes.popularity;
    return VaultHost(std::move(f));
}

Result<VaultHost> VaultHost::fromJson(const Json& json)
{
    JsonFieldReader r(json, "VaultHost");
    return readHost(r);
}

Result<VaultHost> VaultHost::fromFields(const JsonFields& fields)
{
    JsonFieldReader r(fields, "VaultHost");
    return readHost(r);
}

Json VaultHost::toJson() const
{
    Json json = Json::object();
    forEachHostField([&](const HostFieldRow& row, auto member, auto form) {
        json[row.jsonKey] = written(m.*member, form);
    });
    return json;
}

QString hostPortText(const QString& host, qint64 port)
{
    // A colon in the host marks an IPv6 literal, which needs brackets to keep its colons apart
    // from the port's: "::1" with 22 gives "[::1]:22". A host already starting with a bracket is
    // left alone, and "example.com" gives "example.com:22".
    const bool literal = host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['));
    return (literal ? QLatin1Char('[') + host + QLatin1Char(']') : host) + QLatin1Char(':') +
           QString::number(port);
}

} // namespace velkor
