/*
 * Reads typed values out of one JSON record, either from a parsed tree or from JsonFields, and
 * converts texts between JSON and QString. The getters don't stop at a fault: they give the
 * fallback and leave the first error in m_error, so a caller reads all its keys and then checks
 * error() once. Texts of a JsonFields record skip the tree, while other values go through value()
 * for both sources.
 */
#include "core/model/JsonFieldReader.h"

#include <nlohmann/json.hpp>

#include "core/model/JsonFields.h"

namespace velkor {

JsonFieldReader::JsonFieldReader(const Json& object, const char* record) : m_object(&object), m_record(record)
{
    // Reading may go on after this error: value() then gives nullptr for every key, so the getters
    // return fallbacks and add no error of their own.
    if (!object.is_object()) {
        m_error =
            makeError(ErrorKind::Format, QStringLiteral("%1: expected a JSON object, found %2")
                                             .arg(QLatin1String(record), QLatin1String(object.type_name())));
    }
}

JsonFieldReader::JsonFieldReader(const JsonFields& fields, const char* record)
    : m_fields(&fields), m_record(record)
{}

const Json* JsonFieldReader::value(std::string_view key) const
{
    if (m_fields) {
        const JsonFields::Field* field = m_fields->find(key);
        // tree() builds the tree of a text, array or object on first use, which is why readText()
        // doesn't come through here.
        return field && !field->isNull() ? &field->tree() : nullptr;
    }
    if (!m_object->is_object())
        return nullptr;
    auto it = m_object->find(key);
    if (it == m_object->end() || it->is_null())
        return nullptr;
    return &*it;
}

QString JsonFieldReader::text(std::string_view key, const QString& fallback)
{
    return optionalText(key).value_or(fallback);
}

std::optional<QString> JsonFieldReader::optionalText(std::string_view key)
{
    return readText(key, false);
}

std::optional<QString> JsonFieldReader::optionalSharedText(std::string_view key)
{
    return readText(key, true);
}

std::optional<QString> JsonFieldReader::readText(std::string_view key, bool shared)
{
    // Straight from the bytes read: no text tree, no std::string in between.
    if (m_fields) {
        const JsonFields::Field* field = m_fields->find(key);
        if (!field || field->isNull())
            return std::nullopt;
        if (!field->isText) {
            typeError(key, "a text");
            return std::nullopt;
        }
        const std::string_view text = field->text();
        // Sharing exists only for this source; on the tree path below the flag has no effect.
        if (shared)
            return m_fields->sharedText(text);
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    const Json* v = value(key);
    if (!v)
        return std::nullopt;
    if (!v->is_string()) {
        typeError(key, "a text");
        return std::nullopt;
    }
    return fromJsonText(*v);
}

qint64 JsonFieldReader::integer(std::string_view key, qint64 fallback)
{
    // Nothing is rounded or converted: 1.0 is a type error, and so is 9223372036854775808, one
    // above INT64_MAX.
    const Json* v = value(key);
    if (!v)
        return fallback;
    // Unsigned values beyond the signed range do not fit our 64-bit integers.
    if (v->is_number_integer() && !(v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX))
        return v->get<qint64>();
    typeError(key, "an integer");
    return fallback;
}

bool JsonFieldReader::boolean(std::string_view key, bool fallback)
{
    return optionalBool(key).value_or(fallback);
}

std::optional<bool> JsonFieldReader::optionalBool(std::string_view key)
{
    const Json* v = value(key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean()) {
        typeError(key, "a bool");
        return std::nullopt;
    }
    return v->get<bool>();
}

void JsonFieldReader::typeError(std::string_view key, const char* expected)
{
    // Keeps the first error, so the message names the first bad key read.
    if (m_error)
        return;
    const Json* v = value(key);
    const char* found = v ? v->type_name() : "nothing";
    // type_name() says "number" for integers and fractions alike, which would give the puzzling
    // "expected an integer, found number".
    if (v && v->is_number_float())
        found = "a fraction";
    m_error = makeError(ErrorKind::Format,
                        QStringLiteral("%1.%2: expected %3, found %4")
                            .arg(QLatin1String(m_record), QLatin1String(key.data(), qsizetype(key.size())),
                                 QLatin1String(expected), QLatin1String(found)));
}

// Counts brackets in one pass without parsing. With depth 2, "[[[" returns true at the third
// bracket, while [{"a":"]["}] reaches only 2 and returns false. Closing brackets aren't matched by
// kind, so a false result doesn't mean the text is valid JSON.
bool jsonNestsDeeperThan(QByteArrayView text, int depth)
{
    int open = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is passed over whatever it is, so \" doesn't end the
            // string and the second backslash of a pair doesn't escape the next character.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++open > depth)
                return true;
        } else if (c == ']' || c == '}') {
            --open;
        }
    }
    return false;
}

QString fromJsonText(const Json& text)
{
    // get_ref() throws when the value is not a string, so callers check is_string() first.
    return QString::fromStdString(text.get_ref<const std::string&>());
}

Json toJsonText(const QString& text)
{
    return text.toStdString();
}

Json toJsonText(const std::optional<QString>& text)
{
    // No text is written as null, which optionalText() reads back as none; an empty text stays a
    // text.
    return text ? Json(text->toStdString()) : Json(nullptr);
}

} // namespace velkor
