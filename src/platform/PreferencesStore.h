#pragma once

#include <optional>
#include <variant>

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcorotask.h>

#include "core/Result.h"

namespace velkor {

// A stored preference: a text, an integer, a real, a bool or a list of texts, kept apart by kind.
using PreferenceValue = std::variant<QString, qint64, double, bool, QStringList>;

// One write (value given) or removal (no value) of a batch.
struct PreferenceChange
{
    QString key;
    std::optional<PreferenceValue> value;

    static PreferenceChange set(QString key, PreferenceValue value)
    {
        return {std::move(key), std::move(value)};
    }
    static PreferenceChange remove(QString key) { return {std::move(key), std::nullopt}; }
};

// Whether two texts handed over by a store are the same stored bytes, not merely equal ones.
inline bool sameStoredBytes(const QByteArray& a, const QByteArray& b)
{
    return a.constData() == b.constData() && a.size() == b.size();
}

// "a text", "an integer", ...: for messages.
QString preferenceKindName(const PreferenceValue& value);

// The per-user key-value store of settings and vault lists. A key that is absent reads as none;
// a store that cannot be read fails every call rather than passing for an empty one.
class PreferencesStore
{
public:
    virtual ~PreferencesStore() = default;

    virtual QCoro::Task<Result<std::optional<PreferenceValue>>> read(QString key) = 0;
    // Applies every change of the batch or none of them; completes once they are stored.
    virtual QCoro::Task<Result<void>> apply(QList<PreferenceChange> changes) = 0;

    // Typed reads: a value of another kind fails with a type error.
    QCoro::Task<Result<std::optional<QString>>> readText(QString key);
    // A text as UTF-8, for long stored lists: a store that holds the bytes as read hands them over
    // without a detour through UTF-16.
    virtual QCoro::Task<Result<std::optional<QByteArray>>> readTextUtf8(QString key);
    // The long text under key as the stored file holds it, delivered on a worker thread as soon
    // as the file is read, so that it can be decoded there while this thread is busy. It does not
    // see changes made meanwhile: use what came of it only if readTextUtf8() then hands over the
    // very same bytes (sameStoredBytes). Stores without such reads give nothing.
    virtual QFuture<std::optional<QByteArray>> storedTextUtf8Early(const QString& key);
    QCoro::Task<Result<std::optional<qint64>>> readInt(QString key);
    QCoro::Task<Result<std::optional<double>>> readReal(QString key);
    QCoro::Task<Result<std::optional<bool>>> readBool(QString key);
    QCoro::Task<Result<std::optional<QStringList>>> readTextList(QString key);
    QCoro::Task<Result<bool>> contains(QString key);

    QCoro::Task<Result<void>> write(QString key, PreferenceValue value);
    QCoro::Task<Result<void>> remove(QString key);

private:
    template<typename T> QCoro::Task<Result<std::optional<T>>> readAs(QString key);
};

} // namespace velkor
