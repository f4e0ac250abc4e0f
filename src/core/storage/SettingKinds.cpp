/*
 * Turns raw preference reads into setting values, and values into the writes that store them. A
 * load passes a failed read on as an error and treats an absent value as a separate case, giving a
 * fallback or none, so a broken store is not mistaken for an unset setting. The range and choice
 * kinds apply their rule in both directions, since a stored number may not have come from their
 * own savers.
 */
#include "core/storage/SettingKinds.h"

#include <algorithm>

#include "platform/PreferencesStore.h"

namespace velkor::settingkinds {

namespace {

// Blank text counts as absent whatever trim says; the flag only decides the form of text that is
// kept. A stored "  a " comes back unchanged when trim is false and as "a" when it is true.
QCoro::Task<Result<std::optional<QString>>> nonBlankText(PreferencesStore* prefs, QString key, bool trim)
{
    Result<std::optional<QString>> text = co_await prefs->readText(key);
    if (!text)
        co_return text.error();
    if (!text->has_value() || (*text)->trimmed().isEmpty())
        co_return std::optional<QString>();
    co_return std::optional<QString>(trim ? (*text)->trimmed() : **text);
}

// Awaits a read that the caller has already built. The fallback is taken by value so that it lives
// in the coroutine frame across the wait.
template<typename T> QCoro::Task<Result<T>> valueOr(QCoro::Task<Result<std::optional<T>>> read, T fallback)
{
    Result<std::optional<T>> value = co_await std::move(read);
    if (!value)
        co_return value.error();
    co_return value->value_or(fallback);
}

} // namespace

QCoro::Task<Result<QString>> TextOr::load(PreferencesStore* prefs, QString key, Parameter fallback)
{
    return valueOr(prefs->readText(key), std::move(fallback));
}

QCoro::Task<Result<void>> TextOr::save(PreferencesStore* prefs, QString key, QString value, Parameter)
{
    return prefs->write(key, std::move(value));
}

QCoro::Task<Result<qint64>> IntOr::load(PreferencesStore* prefs, QString key, Parameter fallback)
{
    return valueOr(prefs->readInt(key), fallback);
}

QCoro::Task<Result<void>> IntOr::save(PreferencesStore* prefs, QString key, qint64 value, Parameter)
{
    return prefs->write(key, value);
}

QCoro::Task<Result<bool>> BoolOr::load(PreferencesStore* prefs, QString key, Parameter fallback)
{
    return valueOr(prefs->readBool(key), fallback);
}

QCoro::Task<Result<void>> BoolOr::save(PreferencesStore* prefs, QString key, bool value, Parameter)
{
    return prefs->write(key, value);
}

QCoro::Task<Result<OptionalText::Load>> OptionalText::load(PreferencesStore* prefs, QString key, Parameter)
{
    return nonBlankText(prefs, std::move(key), false);
}

QCoro::Task<Result<void>> OptionalText::save(PreferencesStore* prefs, QString key, QString value, Parameter)
{
    return prefs->write(key, std::move(value));
}

QCoro::Task<Result<TrimmedText::Load>> TrimmedText::load(PreferencesStore* prefs, QString key, Parameter)
{
    return nonBlankText(prefs, std::move(key), true);
}

QCoro::Task<Result<void>> TrimmedText::save(PreferencesStore* prefs, QString key, QString value, Parameter)
{
    const QString trimmed = value.trimmed();
    // Tested after trimming, so "  " removes the key just as "" does.
    if (trimmed.isEmpty())
        return prefs->remove(key);
    return prefs->write(key, trimmed);
}

QCoro::Task<Result<OptionalReal::Load>> OptionalReal::load(PreferencesStore* prefs, QString key, Parameter)
{
    return prefs->readReal(key);
}

QCoro::Task<Result<void>> OptionalReal::save(PreferencesStore* prefs, QString key, double value, Parameter)
{
    return prefs->write(key, value);
}

QCoro::Task<Result<OptionalBool::Load>> OptionalBool::load(PreferencesStore* prefs, QString key, Parameter)
{
    return prefs->readBool(key);
}

QCoro::Task<Result<void>> OptionalBool::save(PreferencesStore* prefs, QString key, bool value, Parameter)
{
    return prefs->write(key, value);
}

QCoro::Task<Result<int>> ClampedInt::load(PreferencesStore* prefs, QString key, Parameter range)
{
    Result<std::optional<qint64>> stored = co_await prefs->readInt(key);
    if (!stored)
        co_return stored.error();
    const qint64 value = stored->value_or(range.fallback);
    // The comparison runs on 64 bits before the narrowing: for a range of 1 to 32, a stored
    // 4294967300 gives the fallback, while narrowing first would have made it 4. The fallback
    // itself is not compared, and the limits must fit an int.
    co_return int(value >= range.min && value <= range.max ? value : range.fallback);
}

QCoro::Task<Result<void>> ClampedInt::save(PreferencesStore* prefs, QString key, qint64 value,
                                           Parameter range)
{
    // With 1 to 32, 40 is saved as 32, though a stored 40 would load as the fallback. std::clamp
    // needs min to be no greater than max.
    return prefs->write(key, std::clamp(value, range.min, range.max));
}

QCoro::Task<Result<int>> IntChoice::load(PreferencesStore* prefs, QString key, Parameter choices)
{
    Result<std::optional<qint64>> stored = co_await prefs->readInt(key);
    if (!stored)
        co_return stored.error();
    const qint64 value = stored->value_or(choices.fallback);
    co_return int(choices.allowed.contains(value) ? value : choices.fallback);
}

QCoro::Task<Result<void>> IntChoice::save(PreferencesStore* prefs, QString key, qint64 value,
                                          Parameter choices)
{
    return prefs->write(key, choices.allowed.contains(value) ? value : choices.fallback);
}

} // namespace velkor::settingkinds
