#pragma once

#include <optional>
#include <string_view>

#include <QByteArrayView>
#include <QString>

#include "core/Result.h"
#include "core/model/Json.h"
#include "core/model/JsonFields.h"

namespace velkor {

// Reads the keys of one record object: a missing key or null takes the default, a value of the
// wrong JSON type records a type error (the first one wins) and gives the default meanwhile.
class JsonFieldReader
{
public:
    // record names the type in messages ("VaultHost.port: expected an integer, found string").
    JsonFieldReader(const Json& object, const char* record);
    // The same over the members of an object as read, without its tree.
    JsonFieldReader(const JsonFields& fields, const char* record);

    // Keys are views so that a literal's length is known where it is written.
    // The value under key, or nullptr when the key is absent or null.
    const Json* value(std::string_view key) const;
    // The member under key as read in place; nullptr when absent or when reading a tree.
    const JsonFields::Field* field(std::string_view key) const
    {
        return m_fields ? m_fields->find(key) : nullptr;
    }

    QString text(std::string_view key, const QString& fallback = {});
    // None when absent or null.
    std::optional<QString> optionalText(std::string_view key);
    // The same for texts that records of a list tend to repeat (names, kinds): a short one read
    // in place is shared with the records before.
    std::optional<QString> optionalSharedText(std::string_view key);
    QString sharedText(std::string_view key) { return optionalSharedText(key).value_or(QString()); }
    qint64 integer(std::string_view key, qint64 fallback = 0);
    bool boolean(std::string_view key, bool fallback = false);
    // None when absent or null.
    std::optional<bool> optionalBool(std::string_view key);

    void typeError(std::string_view key, const char* expected);
    const std::optional<Error>& error() const { return m_error; }

private:
    std::optional<QString> readText(std::string_view key, bool shared);

    const Json* m_object = nullptr;
    const JsonFields* m_fields = nullptr;
    const char* m_record;
    std::optional<Error> m_error;
};

// Whether the text opens more than depth arrays or objects inside each other (brackets in strings
// do not count). The parser does not recurse, but writing or copying a parsed value does, once a
// level: text nested a hundred thousand levels deep would run the stack out.
bool jsonNestsDeeperThan(QByteArrayView text, int depth);

QString fromJsonText(const Json& text);
Json toJsonText(const QString& text);
Json toJsonText(const std::optional<QString>& text);

} // namespace velkor
