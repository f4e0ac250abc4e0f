/*
 * Declares a snippet store that keeps just a pointer to the caller's preferences store, which must
 * therefore outlive it and its unfinished tasks.
 */
#pragma once

#include <QList>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/model/Snippet.h"

namespace velkor {

class PreferencesStore;

// Command snippets ("snippets_v1"), stored as they are.
class SnippetStore
{
public:
    explicit SnippetStore(PreferencesStore& preferences);

    QCoro::Task<Result<QList<Snippet>>> loadSnippets() const;
    QCoro::Task<Result<void>> saveSnippets(QList<Snippet> snippets) const;

private:
    PreferencesStore* m_preferences;
};

} // namespace velkor
