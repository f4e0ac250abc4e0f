/*
 * Loads and saves the macro list as one preferences entry, both methods passing the same key to
 * the shared list helpers with no encryption key involved.
 */
#include "core/storage/MacroStore.h"

#include "core/storage/StorageKeys.h"
#include "core/storage/VaultListIo.h"

namespace velkor {

MacroStore::MacroStore(PreferencesStore& preferences) : m_preferences(&preferences) {}

QCoro::Task<Result<QList<Macro>>> MacroStore::loadMacros() const
{
    return loadPlainList<Macro>(m_preferences, keys::macros());
}

QCoro::Task<Result<void>> MacroStore::saveMacros(QList<Macro> macros) const
{
    return savePlainList(m_preferences, keys::macros(), std::move(macros));
}

} // namespace velkor
