#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <qcorotask.h>

#include "core/Result.h"

namespace velkor {

class PreferencesStore;

// How a setting of the settings table is read and written. Each kind has the types its loader
// gives and its saver takes, and a parameter (its default, range or choices).
namespace settingkinds {

struct None
{
};

// Text; the default when absent, a stored empty text stays empty.
struct TextOr
{
    using Load = QString;
    using Save = QString;
    using Parameter = QString;
    static QCoro::Task<Result<QString>> load(PreferencesStore* prefs, QString key, Parameter fallback);
    static QCoro::Task<Result<void>> save(PreferencesStore* prefs, QString key, QString value, Parameter);
};

// An integer, the default when absent; not clamped.
struct IntOr
{
    using Load = qint64;
    using Save = qint64;
    using Parameter = qint64;
    static QCoro::Task<Result<qint64>> load(PreferencesStore* prefs, QString key, Parameter fallback);
    static QCoro::Task<Result<void>> save(PreferencesStore* prefs, QString key, qint64 value, Parameter);
};

// A flag, the default when absent.
struct BoolOr
{
    using Load = bool;
    using Save = bool;
    using Parameter = bool;
    static QCoro::Task<Result<bool>> load(PreferencesStore* prefs, QString key, Parameter fallback);
    static QCoro::Task<Result<void>> save(PreferencesStore* prefs, QString key, bool value, Parameter);
};

// Text; none when absent or blank, otherwise as stored. Saved as given.
struct OptionalText
{
    using Load = std::optional<QString>;
    using Save = QString;
    using Parameter = None;
    static QCoro::Task<Result<Load>> load(PreferencesStore* prefs, QString key, Parameter);
    static QCoro::Task<Result<void>> save(PreferencesStore* prefs, QString key, QString value, Parameter);
};

// Text, trimmed; none when absent or blank. A blank text removes the key.
struct TrimmedText
{
    using Load = std::optional<QString>;
    using Save = QString;
    using Parameter = None;
    static QCoro::Task<Result<Load>> load(PreferencesStore* prefs, QString key, Parameter);
    static QCoro::Task<Result<void>> save(PreferencesStore* prefs, QString key, QString value, Parameter);
};

// A real number; none when absent.
struct OptionalReal
{
    using Load = std::optional<double>;
    using Save = double;
    using Parameter = None;
    static QCoro::Task<Result<Load>> load(PreferencesStore* prefs, QString key, Parameter);
    static QCoro::Task<Result<void>> save(PreferencesStore* prefs, QString key, double value, Parameter);
};

// A flag; none when absent (not false).
struct OptionalBool
{
    using Load = std::optional<bool>;
    using Save = bool;
    using Parameter = None;
    static QCoro::Task<Result<Load>> load(PreferencesStore* prefs, QString key, Parameter);
    static QCoro::Task<Result<void>> save(PreferencesStore* prefs, QString key, bool value, Parameter);
};

struct IntRange
{
    qint64 min;
    qint64 max;
    qint64 fallback;
};

// An integer in a range: the default when absent or outside; the saver clamps.
struct ClampedInt
{
    using Load = int;
    using Save = qint64;
    using Parameter = IntRange;
    static QCoro::Task<Result<int>> load(PreferencesStore* prefs, QString key, Parameter range);
    static QCoro::Task<Result<void>> save(PreferencesStore* prefs, QString key, qint64 value,
                                          Parameter range);
};

struct IntChoices
{
    qint64 fallback;
    QList<qint64> allowed;
};

// One of a few integers: anything else is the default, loading and saving.
struct IntChoice
{
    using Load = int;
    using Save = qint64;
    using Parameter = IntChoices;
    static QCoro::Task<Result<int>> load(PreferencesStore* prefs, QString key, Parameter choices);
    static QCoro::Task<Result<void>> save(PreferencesStore* prefs, QString key, qint64 value,
                                          Parameter choices);
};

} // namespace settingkinds
} // namespace velkor
