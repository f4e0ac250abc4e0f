/*
 * Hands the whole snippet list to the plain-list helpers, which read no key and seal nothing, so
 * snippet text sits readable in the preferences store.
 */
#include "core/storage/SnippetStore.h"

#include "core/storage/StorageKeys.h"
#include "core/storage/VaultListIo.h"

namespace velkor {

SnippetStore::SnippetStore(PreferencesStore& preferences) : m_preferences(&preferences) {}

QCoro::Task<Result<QList<Snippet>>> SnippetStore::loadSnippets() const
{
    return loadPlainList<Snippet>(m_preferences, keys::snippets());
}

QCoro::Task<Result<void>> SnippetStore::saveSnippets(QList<Snippet> snippets) const
{
    return savePlainList(m_preferences, keys::snippets(), std::move(snippets));
}

} // namespace velkor
