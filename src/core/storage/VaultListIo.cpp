#include "core/storage/VaultListIo.h"

namespace velkor {

QCoro::Task<Result<QString>> readListText(PreferencesStore* prefs, QString key, QStringList legacyKeys)
{
    const QStringList candidates = QStringList{key} + legacyKeys;
    for (const QString& candidate : candidates) {
        Result<std::optional<QString>> text = co_await prefs->readText(candidate);
        if (!text)
            co_return text.error();
        if (!text->has_value() || (*text)->trimmed().isEmpty())
            continue;
        if (candidate != key) {
            // Copy an older version's list under the current key, once; the legacy keys stay.
            // A failed copy is tried again by the next load; the list itself was read.
            Result<bool> present = co_await prefs->contains(key);
            if (present && !present.value())
                (void)co_await prefs->write(key, **text);
        }
        co_return **text;
    }
    co_return QString();
}

} // namespace velkor
