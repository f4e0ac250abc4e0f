/*
 * Keeps the vault lists in memory, fills them from their stores and writes them back whole.
 * Loaders read through a store copied into the coroutine frame, then apply the list and its load
 * state in one batch; the saves refuse a list whose state is not loaded. Changes to lists,
 * selections and load states run inside m_batch, whose callbacks capture locals by reference, so
 * the batch must run them before it returns. Host and key saves share one mutex with sync runs,
 * whose results are merged in by joinSynced.
 */
#include "app/HomeVault.h"

#include <algorithm>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <nlohmann/json.hpp>

#include "core/UnhandledError.h"
#include "core/logs/LogBook.h"
#include "core/storage/SettingsStore.h"

namespace velkor {

namespace {

// The list after a sync run saved `stored`: an item still as it was when the run started takes
// the stored copy (or goes, when the run deleted it); an item changed or added here meanwhile
// stays as it is; what the run added joins at the end, in stored order.
template<typename T> QList<T> afterSync(const QList<T>& list, const QList<T>& atStart, const QList<T>& stored)
{
    // With A, B, C at the start, A, B', D here now and A2, B2, C2, E stored, the result is A2, B',
    // D, E: A was untouched, B changed here, C was deleted here, D was added here and E came from
    // the run.
    QHash<QString, Json> before;
    for (const T& item : atStart)
        before.insert(item.id(), item.toJson());
    QHash<QString, qsizetype> storedAt;
    for (qsizetype i = 0; i < stored.size(); ++i)
        storedAt.insert(stored[i].id(), i);
    QList<T> out;
    QSet<QString> known;
    for (const T& item : list) {
        known.insert(item.id());
        const auto was = before.constFind(item.id());
        // No entry means the item was added here after the start, and different JSON means it was
        // edited here; either way the local item wins over the stored one.
        if (was == before.cend() || *was != item.toJson()) {
            out.append(item);
            continue;
        }
        // An untouched item without a stored copy was deleted by the run, so nothing is appended
        // for it.
        const auto now = storedAt.constFind(item.id());
        if (now != storedAt.cend())
            out.append(stored[*now]);
    }
    for (const T& item : stored) {
        // An id known at the start but gone from the list was deleted here during the run; the
        // check of `before` keeps it from coming back.
        if (!known.contains(item.id()) && !before.contains(item.id()))
            out.append(item);
    }
    return out;
}

} // namespace

// The references in the dependencies are kept, so what they refer to must outlive the vault. Only
// the host and key stores also take the settings store.
HomeVault::HomeVault(Dependencies d, Batch batch)
    : m_log(d.log), m_owner(d.owner), m_mounted(std::move(d.mounted)),
      m_masterKeySettled(std::move(d.masterKeySettled)), m_vaultRewrites(std::move(d.vaultRewrites)),
      m_batch(std::move(batch)), m_hostStore(d.preferences, d.settings),
      m_sshKeyStore(d.preferences, d.settings), m_snippetStore(d.preferences), m_macroStore(d.preferences)
{}

// The one place that assigns m_hosts. The index holds positions in the list, so keeping it past a
// replacement could return another host or reach past the end. Callers supply the batch.
void HomeVault::replaceHosts(QList<VaultHost> hosts)
{
    m_hosts = std::move(hosts);
    m_hostIndex.clear();
}

std::optional<VaultHost> HomeVault::host(const QString& id) const
{
    // An empty index beside a non-empty list means it has not been built since the last
    // replacement. The first lookup builds it, even from a const call.
    if (m_hostIndex.isEmpty() && !m_hosts.isEmpty()) {
        m_hostIndex.reserve(m_hosts.size());
        // For ids a, b, a the positions go in as 2, 1, 0, and QHash::insert overwrites, so a ends
        // at 0.
        for (qsizetype i = m_hosts.size() - 1; i >= 0; --i)
            m_hostIndex.insert(m_hosts[i].id(), i); // from the back, so the first of an id stays
    }
    const auto it = m_hostIndex.constFind(id);
    if (it == m_hostIndex.cend())
        return std::nullopt;
    // Returns a copy, so the caller's host stays valid when the list is replaced later.
    return m_hosts[*it];
}

// The id is not checked against m_groups here; restoreHostsAndGroups drops a selection that its
// loaded groups do not contain.
void HomeVault::selectGroup(std::optional<QString> groupId)
{
    m_batch(List::Hosts, [&] { m_selectedGroupId = std::move(groupId); });
}

void HomeVault::selectMacro(const QString& macroId)
{
    m_batch(List::Macros, [&] { m_selectedMacroId = macroId; });
}

// Both lists change in one batch, so listeners hear of them together. The load state is left
// alone: setting lists here does not make an unloaded vault savable.
void HomeVault::setHostsAndGroups(QList<HostGroup> groups, QList<VaultHost> hosts)
{
    m_batch(List::Hosts, [&] {
        m_groups = std::move(groups);
        replaceHosts(std::move(hosts));
    });
}

// restoreList also calls this as its apply step, inside a batch of its own for the same list, so
// the batch must allow nested calls. The same holds for setSnippets and setMacros.
void HomeVault::setSshKeys(QList<SshKey> keys)
{
    m_batch(List::SshKeys, [&] { m_sshKeys = std::move(keys); });
}

void HomeVault::setSnippets(QList<Snippet> snippets)
{
    m_batch(List::Snippets, [&] { m_snippets = std::move(snippets); });
}

void HomeVault::setMacros(QList<Macro> macros)
{
    m_batch(List::Macros, [&] { m_macros = std::move(macros); });
}

// Edits a copy and swaps it in through replaceHosts, which resets the index too. An unknown id
// changes no host, but the batch still runs.
void HomeVault::raisePopularity(const QString& hostId)
{
    m_batch(List::Hosts, [&] {
        QList<VaultHost> hosts = m_hosts;
        for (VaultHost& h : hosts) {
            if (h.id() == hostId)
                h = h.copyWith({.popularity = h.popularity() + 1});
        }
        replaceHosts(std::move(hosts));
    });
}

void HomeVault::joinSynced(const QList<VaultHost>& hostsAtStart, const QList<SshKey>& keysAtStart,
                           const Result<QList<VaultHost>>& storedHosts,
                           const Result<QList<SshKey>>& storedKeys)
{
    // Hosts and keys are merged independently: a failed stored result or a list not yet loaded
    // here is skipped without holding up the other.
    if (storedHosts && m_hostsState.loaded) {
        QList<VaultHost> hosts = afterSync(m_hosts, hostsAtStart, *storedHosts);
        m_batch(List::Hosts, [&] { replaceHosts(std::move(hosts)); });
    }
    if (storedKeys && m_sshKeysState.loaded) {
        QList<SshKey> keys = afterSync(m_sshKeys, keysAtStart, *storedKeys);
        m_batch(List::SshKeys, [&] { m_sshKeys = std::move(keys); });
    }
}

QCoro::Task<void> HomeVault::restoreHostsAndGroups()
{
    // Becomes null when the owner is destroyed during a wait. After each co_await it must be
    // checked before any member is touched.
    const QPointer<QObject> self(&m_owner);
    const HostStore store = m_hostStore;
    m_batch(List::Hosts, [&] {
        m_hostsState.loading = true;
        m_hostsState.error.reset();
    });
    std::optional<Error> failure;
    // The lists decode while an interrupted master key change is looked for (a keychain read,
    // slow without a keychain); they count only if no change rewrote them meanwhile, else, and
    // for lists still under an older version's key, they are loaded after it as always.
    const quint64 rewrites = m_vaultRewrites();
    // QCoro tasks start running when created, so both reads are under way before the wait for the
    // master key. The rewrite count has to be taken before them, or a change in between would go
    // unnoticed.
    QCoro::Task<Result<std::optional<QList<HostGroup>>>> earlyGroups = store.peekGroups();
    QCoro::Task<Result<std::optional<QList<VaultHost>>>> earlyHosts = store.peekHostsRaw();
    QCoro::Task<void> settling = m_masterKeySettled();
    co_await std::move(settling);
    Result<std::optional<QList<HostGroup>>> peekedGroups = co_await std::move(earlyGroups);
    Result<std::optional<QList<VaultHost>>> peekedHosts = co_await std::move(earlyHosts);
    // The owner is tested first because the count is read through a member. If the count went from
    // 4 to 5, or either peek failed or came back empty, both lists are loaded again rather than
    // mixing an early one with a late one.
    const bool current = self && m_vaultRewrites() == rewrites && peekedGroups && peekedGroups->has_value() &&
                         peekedHosts && peekedHosts->has_value();
    Result<QList<HostGroup>> groups = QList<HostGroup>();
    Result<QList<VaultHost>> hosts = QList<VaultHost>();
    if (current) {
        groups = std::move(**peekedGroups);
        hosts = std::move(**peekedHosts);
    } else {
        groups = co_await store.loadGroups();
        // No co_await inside a conditional expression: GCC 12 destroys its temporaries twice.
        if (!groups)
            failure = groups.error();
        else
            hosts = co_await store.loadHosts();
    }
    if (!failure && !hosts)
        failure = hosts.error();
    // The failure is logged even when unmounted, as long as the owner exists. Only `loading` and
    // `error` are set, so after a failed first load `loaded` stays false and saves are refused.
    if (failure) {
        const QString message = QStringLiteral("Failed to load hosts/groups: ") + failure->message;
        if (self)
            m_log.logError(LogKind::SystemMaintenance, message);
        if (!self || !m_mounted())
            co_return;
        m_batch(List::Hosts, [&] {
            m_hostsState.loading = false;
            m_hostsState.error = message;
        });
        co_return;
    }
    if (!self || !m_mounted())
        co_return;
    m_batch(List::Hosts, [&] {
        m_groups = std::move(groups).value();
        replaceHosts(std::move(hosts).value());
        m_hostsState = {.loading = false, .loaded = true, .error = std::nullopt};
        // A group selected before the load finished may not be among the loaded groups; the filter
        // then goes back to showing all hosts.
        if (m_selectedGroupId) {
            const bool known = std::any_of(m_groups.cbegin(), m_groups.cend(),
                                           [&](const HostGroup& g) { return g.id() == *m_selectedGroupId; });
            if (!known)
                m_selectedGroupId.reset();
        }
    });
}

// Shared loader for keys, snippets and macros; the member pointers pick the state to update and
// the setter to apply. `load` is already started by the caller, and `what` is kept as a bare
// pointer across the wait, so it must be a string literal or live as long.
template<typename T>
QCoro::Task<void> HomeVault::restoreList(VaultListState HomeVault::*state, List list, const char* what,
                                         QCoro::Task<Result<QList<T>>> load,
                                         void (HomeVault::*apply)(QList<T>))
{
    const QPointer<QObject> self(&m_owner);
    // Only `loading` changes here; an error from an earlier load stays visible until this one
    // ends.
    m_batch(list, [&] { (this->*state).loading = true; });
    Result<QList<T>> loaded = co_await std::move(load);
    if (!self)
        co_return;
    if (!loaded) {
        // Stored data that cannot be read is the machine's state, not a fault of the app: the page
        // shows the error, the log keeps it, and the list is never saved over.
        const QString message = QStringLiteral("Failed to load ") + QLatin1String(what) +
                                QStringLiteral(": ") + loaded.error().message;
        m_log.logError(LogKind::SystemMaintenance, message);
        if (m_mounted())
            m_batch(list, [&] { this->*state = {.loading = false, .loaded = false, .error = message}; });
        co_return;
    }
    if (!m_mounted())
        co_return;
    // List and state change in one batch, so no listener sees the new list still marked as
    // loading.
    m_batch(list, [&] {
        (this->*apply)(std::move(loaded).value());
        this->*state = {.loading = false, .loaded = true, .error = std::nullopt};
    });
}

// The stores live in these frames while their loads run.
QCoro::Task<void> HomeVault::restoreSshKeys()
{
    const SshKeyStore store = m_sshKeyStore;
    const QPointer<QObject> self(&m_owner);
    // Unlike the hosts, the keys are not read early: loadKeys() starts only after this wait, and
    // the state does not show `loading` until then.
    QCoro::Task<void> settling = m_masterKeySettled();
    co_await std::move(settling);
    if (!self || !m_mounted())
        co_return;
    co_await restoreList(&HomeVault::m_sshKeysState, List::SshKeys, "SSH keys", store.loadKeys(),
                         &HomeVault::setSshKeys);
}

// Snippets load without waiting for the master key, and so do macros.
QCoro::Task<void> HomeVault::restoreSnippets()
{
    const SnippetStore store = m_snippetStore;
    co_await restoreList(&HomeVault::m_snippetsState, List::Snippets, "snippets", store.loadSnippets(),
                         &HomeVault::setSnippets);
}

QCoro::Task<void> HomeVault::restoreMacros()
{
    const MacroStore store = m_macroStore;
    co_await restoreList(&HomeVault::m_macrosState, List::Macros, "macros", store.loadMacros(),
                         &HomeVault::setMacros);
}

// After a failed load the text reads "SSH keys are not loaded (Failed to load SSH keys: ...);
// nothing was saved, so the stored ones stay." While the first load still runs there is no error,
// so the parentheses are left out.
Error HomeVault::notLoaded(const char* what, const VaultListState& state)
{
    QString message = QStringLiteral("%1 are not loaded").arg(QLatin1String(what));
    if (state.error)
        message += QStringLiteral(" (") + *state.error + QLatin1Char(')');
    return makeError(ErrorKind::State,
                     message + QStringLiteral("; nothing was saved, so the stored ones stay."));
}

QCoro::Task<Result<void>> HomeVault::saveHostsAndGroups()
{
    if (!m_hostsState.loaded)
        co_return notLoaded("Hosts and groups", m_hostsState);
    const QPointer<QObject> self(&m_owner);
    // The guard is held until the coroutine ends, covering both writes. The lists are read only
    // after the lock is gained, so changes made during the wait are saved too.
    const AsyncMutex::Guard afterSync = co_await m_syncRun.lock();
    if (!self)
        co_return makeError(ErrorKind::State, QStringLiteral("The vault went away before its save."));
    const HostStore store = m_hostStore;
    const Result<void> groups = co_await store.saveGroups(m_groups);
    // A failed group save ends the call before the hosts are written. Without the owner m_hosts
    // may no longer be read.
    if (!groups || !self)
        co_return groups;
    // The hosts as they are now, after the groups were written: a later save holds the later lists.
    co_return co_await store.saveHosts(m_hosts);
}

QCoro::Task<Result<void>> HomeVault::saveSshKeys()
{
    if (!m_sshKeysState.loaded)
        co_return notLoaded("SSH keys", m_sshKeysState);
    const QPointer<QObject> self(&m_owner);
    // The same mutex as for the hosts, so key saves also take turns with host saves, not just with
    // sync runs.
    const AsyncMutex::Guard afterSync = co_await m_syncRun.lock();
    if (!self)
        co_return makeError(ErrorKind::State, QStringLiteral("The vault went away before its save."));
    const SshKeyStore store = m_sshKeyStore;
    co_return co_await store.saveKeys(m_sshKeys);
}

// Takes no lock, since joinSynced merges only hosts and keys. A loaded but empty list passes the
// check and is saved as empty.
QCoro::Task<Result<void>> HomeVault::saveSnippets()
{
    if (!m_snippetsState.loaded)
        co_return notLoaded("Snippets", m_snippetsState);
    const SnippetStore store = m_snippetStore;
    co_return co_await store.saveSnippets(m_snippets);
}

QCoro::Task<Result<void>> HomeVault::persistMacros()
{
    if (!m_macrosState.loaded)
        co_return notLoaded("Macros", m_macrosState);
    const MacroStore store = m_macroStore;
    co_return co_await store.saveMacros(m_macros);
}

} // namespace velkor
