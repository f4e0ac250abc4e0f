/*
 * Builds the typed reads and single-key changes of a preferences store on its two pure virtual
 * calls, read() and apply(). Typed reads go through readAs(), which keeps three outcomes apart:
 * the store's own error, an absent key as an empty optional, and a value of another kind as a
 * Format error. A single write or removal becomes a batch of one.
 */
#include "platform/PreferencesStore.h"

namespace velkor {
namespace {

// A default value of kind T, there so that the error message can name the kind asked for; its
// content is not looked at.
template<typename T> PreferenceValue sample();

template<> PreferenceValue sample<QString>()
{
    return QString();
}
template<> PreferenceValue sample<qint64>()
{
    return qint64(0);
}
template<> PreferenceValue sample<double>()
{
    return 0.0;
}
template<> PreferenceValue sample<bool>()
{
    return false;
}
template<> PreferenceValue sample<QStringList>()
{
    return QStringList();
}

} // namespace

QString preferenceKindName(const PreferenceValue& value)
{
    // The case numbers are positions in PreferenceValue's list of types, so a change of order
    // there must be repeated here.
    switch (value.index()) {
    case 0:
        return QStringLiteral("a text");
    case 1:
        return QStringLiteral("an integer");
    case 2:
        return QStringLiteral("a real");
    case 3:
        return QStringLiteral("a bool");
    default:
        return QStringLiteral("a text list");
    }
}

template<typename T> QCoro::Task<Result<std::optional<T>>> PreferencesStore::readAs(QString key)
{
    // The key is copied, not moved, because the error message below still needs it.
    Result<std::optional<PreferenceValue>> stored = co_await read(key);
    if (!stored)
        co_return stored.error();
    if (!stored->has_value())
        co_return std::optional<T>();
    // Kinds must match exactly: a stored qint64 5 read as a double fails with "holds an integer,
    // not a real".
    if (const T* value = std::get_if<T>(&**stored))
        co_return std::optional<T>(*value);
    co_return makeError(ErrorKind::Format,
                        QStringLiteral("Preference \"%1\" holds %2, not %3")
                            .arg(key, preferenceKindName(**stored), preferenceKindName(sample<T>())));
}

QCoro::Task<Result<std::optional<QString>>> PreferencesStore::readText(QString key)
{
    return readAs<QString>(std::move(key));
}

QCoro::Task<Result<std::optional<QByteArray>>> PreferencesStore::readTextUtf8(QString key)
{
    Result<std::optional<QString>> text = co_await readText(std::move(key));
    if (!text)
        co_return text.error();
    if (!text->has_value())
        co_return std::optional<QByteArray>();
    co_return std::optional<QByteArray>((*text)->toUtf8());
}

// The future is already finished, so waiting on it does not block.
QFuture<std::optional<QByteArray>> PreferencesStore::storedTextUtf8Early(const QString&)
{
    return QtFuture::makeReadyFuture(std::optional<QByteArray>());
}

QCoro::Task<Result<std::optional<qint64>>> PreferencesStore::readInt(QString key)
{
    return readAs<qint64>(std::move(key));
}

QCoro::Task<Result<std::optional<double>>> PreferencesStore::readReal(QString key)
{
    return readAs<double>(std::move(key));
}

QCoro::Task<Result<std::optional<bool>>> PreferencesStore::readBool(QString key)
{
    return readAs<bool>(std::move(key));
}

QCoro::Task<Result<std::optional<QStringList>>> PreferencesStore::readTextList(QString key)
{
    return readAs<QStringList>(std::move(key));
}

// A value of any kind counts; a failed read gives its error, not false.
QCoro::Task<Result<bool>> PreferencesStore::contains(QString key)
{
    Result<std::optional<PreferenceValue>> stored = co_await read(std::move(key));
    if (!stored)
        co_return stored.error();
    co_return stored->has_value();
}

QCoro::Task<Result<void>> PreferencesStore::write(QString key, PreferenceValue value)
{
    return apply({PreferenceChange::set(std::move(key), std::move(value))});
}

QCoro::Task<Result<void>> PreferencesStore::remove(QString key)
{
    return apply({PreferenceChange::remove(std::move(key))});
}

} // namespace velkor
