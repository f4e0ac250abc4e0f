#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QString>
#include <QStringList>

#include "core/model/Snippet.h"
#include "core/model/SshKey.h"
#include "core/model/VaultHost.h"
#include "widgets/AppIcons.h"

namespace velkor {

// The home state's operations the palette offers; the palette itself changes nothing.
struct CommandPaletteCallbacks
{
    std::function<void(const VaultHost&)> openHost;
    std::function<void(const Snippet&)> runSnippet;
    std::function<void()> openHosts;
    std::function<void()> openWorkspace;
    std::function<void()> openKeychain;
    std::function<void()> openSync;
    std::function<void()> openSnippets;
    std::function<void()> openLogs;
    std::function<void()> openSettings;
    std::function<void()> addGroup;
    std::function<void()> addHost;
    std::function<void()> addSshKey;
    std::function<void()> addSnippet;
};

// One entry of the palette's list.
struct PaletteItem
{
    enum class Kind
    {
        Command,
        Function,
        Host,
        Snippet,
        SshKey,
    };

    QString title;
    QString subtitle;
    AppIcon icon;
    std::function<void()> action;
    bool enabled = true;
    Kind kind = Kind::Command;
};

// The two word matchers, bound to one query (trimmed and lower-cased by the caller).
class PaletteQuery
{
public:
    explicit PaletteQuery(const QString& query);

    const QString& text() const { return m_q; }
    bool isBlank() const { return m_q.isEmpty(); }
    // With "open", "go", "show" or "switch" among the words, the other words against the target;
    // without, the whole query against it. Either way a containment in one direction or the other.
    bool matchesCommand(const QString& target) const;
    // Only with "add" or "new" among the words, or a query of "+" alone.
    bool matchesFunction(const QString& target) const;

private:
    QString m_q;
    QStringList m_words;
    bool m_hasVerb = false;
    QString m_commandRest;
    bool m_hasAdd = false;
    QString m_functionRest;
};

// What the palette searches, fixed when it opens: the lists with their match texts made once, so a
// keystroke costs one pass of containment tests over prepared texts.
class PaletteIndex
{
public:
    PaletteIndex(QList<VaultHost> hosts, QList<SshKey> keys, QList<Snippet> snippets, bool canRunSnippet,
                 CommandPaletteCallbacks callbacks);

    // Commands, then functions, then the hosts, snippets and keys whose match text contains the
    // trimmed, lower-cased query; nothing for a blank query.
    QList<PaletteItem> buildPaletteResults(const QString& query) const;

    bool canRunSnippet() const { return m_canRunSnippet; }
    const CommandPaletteCallbacks& callbacks() const { return *m_callbacks; }

    static QString hostMatchText(const VaultHost& host);
    static QString hostSubtitle(const VaultHost& host);

private:
    // Shared with the entries' actions, which capture an index rather than a copy of the record.
    std::shared_ptr<const QList<VaultHost>> m_hosts;
    QList<SshKey> m_keys;
    std::shared_ptr<const QList<Snippet>> m_snippets;
    QStringList m_hostTexts;
    QStringList m_keyTexts;
    QStringList m_snippetTexts;
    bool m_canRunSnippet;
    // Shared with the entries' actions, which may outlive one build of the results.
    std::shared_ptr<const CommandPaletteCallbacks> m_callbacks;
};

} // namespace velkor
