/*
 * Turns the text typed into the palette into its list of entries. PaletteIndex takes the records
 * and callbacks once and prepares a lower-cased match text for each record; buildPaletteResults()
 * then parses the query with PaletteQuery and tests it against fixed tables of commands and
 * functions and against those texts. Commands and functions use word rules with verbs, while
 * hosts, snippets and keys need the whole query as one piece of their text. The entries carry
 * actions that share ownership of what they call, so they do not depend on the index staying
 * alive.
 */
#include "app/CommandPaletteResults.h"

#include <QRegularExpression>

#include "core/model/ConnectionKind.h"

namespace velkor {

namespace {

// Both directions count: "set" lies within "settings", and "settings page" contains it. An empty
// string is contained in every target, so callers deal with empty input themselves.
bool containsEither(const QString& target, const QString& rest)
{
    return target.contains(rest) || rest.contains(target);
}

// Drops whole words only: "open settings" becomes "settings", but "opening" is kept.
QString joinedWithout(const QStringList& words, std::initializer_list<QLatin1String> skipped)
{
    QStringList kept;
    for (const QString& word : words) {
        if (std::find(skipped.begin(), skipped.end(), word) == skipped.end())
            kept << word;
    }
    return kept.join(QLatin1Char(' ')).trimmed();
}

// A row of the fixed tables. The action is a pointer to a member, not a function, so a static
// table can serve any set of callbacks.
struct CommandRow
{
    const char* title;
    const char* first;
    const char* second; // may be null
    AppIcon icon;
    std::function<void()> CommandPaletteCallbacks::*action;
};

} // namespace

// Trims and lower-cases the text itself, so raw input can be passed in; the targets compared with
// it must be lower case already.
PaletteQuery::PaletteQuery(const QString& query) : m_q(query.trimmed().toLower())
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString& word : m_q.split(blanks, Qt::SkipEmptyParts)) {
        const QString trimmed = word.trimmed();
        if (!trimmed.isEmpty())
            m_words << trimmed;
    }
    for (const char* verb : {"open", "go", "show", "switch"})
        m_hasVerb = m_hasVerb || m_words.contains(QLatin1String(verb));
    // "open set" leaves "set", while "go" alone leaves nothing, which matchesCommand() takes as a
    // match for every command.
    m_commandRest = joinedWithout(m_words, {QLatin1String("open"), QLatin1String("go"), QLatin1String("show"),
                                            QLatin1String("switch")});
    // A plus sign counts only as the entire query: "+" offers all the functions, but "+ host"
    // offers none.
    m_hasAdd = m_words.contains(QLatin1String("add")) || m_words.contains(QLatin1String("new")) ||
               m_q == QLatin1String("+");
    m_functionRest = joinedWithout(m_words, {QLatin1String("add"), QLatin1String("new"), QLatin1String("+")});
}

bool PaletteQuery::matchesCommand(const QString& target) const
{
    if (m_hasVerb)
        return m_commandRest.isEmpty() || containsEither(target, m_commandRest);
    // Without a verb the whole query is compared, which would match everything if it were empty;
    // buildPaletteResults() returns before that can happen.
    return containsEither(target, m_q);
}

bool PaletteQuery::matchesFunction(const QString& target) const
{
    // Typing "host" alone must not offer to add one; "add host" leaves "host" and "new key" leaves
    // "key", which is found in "ssh key".
    if (!m_hasAdd)
        return false;
    return m_functionRest.isEmpty() || containsEither(target, m_functionRest);
}

PaletteIndex::PaletteIndex(QList<VaultHost> hosts, QList<SshKey> keys, QList<Snippet> snippets,
                           bool canRunSnippet, CommandPaletteCallbacks callbacks)
    : m_hosts(std::make_shared<const QList<VaultHost>>(std::move(hosts))), m_keys(std::move(keys)),
      m_snippets(std::make_shared<const QList<Snippet>>(std::move(snippets))), m_canRunSnippet(canRunSnippet),
      m_callbacks(std::make_shared<const CommandPaletteCallbacks>(std::move(callbacks)))
{
    // The texts run parallel to their lists: entry i belongs to record i, so both must keep the
    // same order and length. The loops read the members because the parameters have been moved
    // from.
    m_hostTexts.reserve(m_hosts->size());
    for (const VaultHost& host : *m_hosts)
        m_hostTexts << hostMatchText(host);
    for (const Snippet& snippet : *m_snippets)
        m_snippetTexts << (snippet.name() + QLatin1Char(' ') + snippet.trigger()).toLower();
    // The public key is part of the text, so a pasted piece of it finds the entry.
    for (const SshKey& key : m_keys)
        m_keyTexts << (key.name() + QLatin1Char(' ') + key.publicKeyOpenSsh()).toLower();
}

QString PaletteIndex::hostMatchText(const VaultHost& host)
{
    // Holds more than the entry displays, such as the subtitle. The user name is joined to the
    // host with "@", so "root@" finds hosts by their user.
    return (host.title() + QLatin1Char(' ') + host.subtitle() + QLatin1Char(' ') + host.username() +
            QLatin1Char('@') + hostPortText(host.host(), host.port()) + QLatin1Char(' ') +
            enumLabel(host.kind()))
        .toLower();
}

QString PaletteIndex::hostSubtitle(const VaultHost& host)
{
    return enumLabel(host.kind()) + QStringLiteral(" • ") + host.username() + QLatin1Char('@') +
           hostPortText(host.host(), host.port());
}

QList<PaletteItem> PaletteIndex::buildPaletteResults(const QString& query) const
{
    const PaletteQuery q(query);
    QList<PaletteItem> items;
    if (q.isBlank())
        return items;
    const std::shared_ptr<const CommandPaletteCallbacks> cb = m_callbacks;
    // Wraps a callback for an entry. The lambda holds the shared callbacks and looks up the member
    // when it runs; a callback that was not set makes the entry do nothing.
    const auto call = [cb](std::function<void()> CommandPaletteCallbacks::*member) {
        return [cb, member] {
            if (const auto& f = (*cb).*member)
                f();
        };
    };

    // Listed in this order in the results. The second word is an alternative: "pref" finds Open
    // Settings through "preferences".
    static const CommandRow commands[] = {
        {"Open Hosts", "hosts", nullptr, AppIcons::hostsIcon, &CommandPaletteCallbacks::openHosts},
        {"Open Workspace", "workspace", nullptr, AppIcons::workspaceIcon,
         &CommandPaletteCallbacks::openWorkspace},
        {"Open Keychain", "keychain", "keys", AppIcons::keychainIcon, &CommandPaletteCallbacks::openKeychain},
        {"Open Sync", "sync", nullptr, AppIcons::syncIcon, &CommandPaletteCallbacks::openSync},
        {"Open Snippets", "snippets", "snippet", AppIcons::snippetsIcon,
         &CommandPaletteCallbacks::openSnippets},
        {"Open Logs", "logs", "log", AppIcons::logsIcon, &CommandPaletteCallbacks::openLogs},
        {"Open Settings", "settings", "preferences", AppIcons::settingsIcon,
         &CommandPaletteCallbacks::openSettings},
    };
    for (const CommandRow& row : commands) {
        // Both words are tested in one condition, so a row that matches twice still appears once.
        if (q.matchesCommand(QLatin1String(row.first)) ||
            (row.second && q.matchesCommand(QLatin1String(row.second))))
            items.append({QString::fromLatin1(row.title), QStringLiteral("Command"), row.icon,
                          call(row.action), true, PaletteItem::Kind::Command});
    }
    static const CommandRow functions[] = {
        {"Add group", "group", nullptr, AppIcons::newFolderIcon, &CommandPaletteCallbacks::addGroup},
        {"Add host", "host", nullptr, AppIcons::addEntryIcon, &CommandPaletteCallbacks::addHost},
        {"Add SSH key", "ssh key", "key", AppIcons::keychainIcon, &CommandPaletteCallbacks::addSshKey},
        {"Add snippet", "snippet", nullptr, AppIcons::newFileIcon, &CommandPaletteCallbacks::addSnippet},
    };
    for (const CommandRow& row : functions) {
        if (q.matchesFunction(QLatin1String(row.first)) ||
            (row.second && q.matchesFunction(QLatin1String(row.second))))
            items.append({QString::fromLatin1(row.title), QStringLiteral("Function"), row.icon,
                          call(row.action), true, PaletteItem::Kind::Function});
    }

    // A local pointer for the lambdas to capture. Using the member there would capture this and
    // leave the action dangling once the index is gone.
    const std::shared_ptr<const QList<VaultHost>> hosts = m_hosts;
    for (qsizetype i = 0; i < hosts->size(); ++i) {
        // The verbs are not removed here: "open web" finds a host only if its text contains
        // exactly that.
        if (!m_hostTexts.at(i).contains(q.text()))
            continue;
        const VaultHost& host = hosts->at(i);
        items.append({host.title(), hostSubtitle(host), hostOsIcon(host.os()),
                      [cb, hosts, i] {
                          if (cb->openHost)
                              cb->openHost(hosts->at(i));
                      },
                      true, PaletteItem::Kind::Host});
    }
    const std::shared_ptr<const QList<Snippet>> snippets = m_snippets;
    for (qsizetype i = 0; i < snippets->size(); ++i) {
        if (!m_snippetTexts.at(i).contains(q.text()))
            continue;
        const Snippet& snippet = snippets->at(i);
        // Trimmed for display, so a trigger of blanks shows as plain "Snippet".
        const QString trigger = snippet.trigger().trimmed();
        items.append({QStringLiteral("Run: ") + snippet.name(),
                      trigger.isEmpty() ? QStringLiteral("Snippet") : QStringLiteral("Snippet • ") + trigger,
                      AppIcons::runIcon,
                      [cb, snippets, i] {
                          if (cb->runSnippet)
                              cb->runSnippet(snippets->at(i));
                      },
                      m_canRunSnippet, PaletteItem::Kind::Snippet});
    }
    // Unlike hosts and snippets, the action needs no record, so the keys are not shared with it.
    for (qsizetype i = 0; i < m_keys.size(); ++i) {
        if (!m_keyTexts.at(i).contains(q.text()))
            continue;
        const SshKey& key = m_keys.at(i);
        // The entry opens the keychain page, not the key.
        items.append({key.name().trimmed().isEmpty() ? QStringLiteral("SSH key")
                                                     : QStringLiteral("SSH key: ") + key.name(),
                      QStringLiteral("Keychain"), AppIcons::keychainIcon,
                      call(&CommandPaletteCallbacks::openKeychain), true, PaletteItem::Kind::SshKey});
    }
    return items;
}

} // namespace velkor
