#pragma once

#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QString>
#include <qcorotask.h>

#include "app/VaultListState.h"
#include "core/AsyncMutex.h"
#include "core/Result.h"
#include "core/model/HostGroup.h"
#include "core/model/Macro.h"
#include "core/model/Snippet.h"
#include "core/model/SshKey.h"
#include "core/model/VaultHost.h"
#include "core/storage/HostStore.h"
#include "core/storage/MacroStore.h"
#include "core/storage/SnippetStore.h"
#include "core/storage/SshKeyStore.h"

class QObject;

namespace velkor {

class LogBook;
class PreferencesStore;
class SettingsStore;

// The home state's vault lists: groups and hosts with the selected group, SSH keys, snippets and
// macros with the selected macro, each with how far it has loaded; their loaders and their saves.
// Stored secrets stay encrypted in these lists. Changes go through the home state's update batch
// for the list they touch, so the pages hear of them with the rest of the batch.
class HomeVault final
{
public:
    enum class List
    {
        Hosts,
        SshKeys,
        Snippets,
        Macros,
    };
    // Runs a change inside the owner's update for that list's concern.
    using Batch = std::function<void(List list, const std::function<void()>& change)>;

    struct Dependencies
    {
        PreferencesStore& preferences;
        const SettingsStore& settings;
        LogBook& log;
        // The home state: while it exists, so does the slice.
        QObject& owner;
        // Loads bring nothing into an owner that is no longer mounted.
        std::function<bool()> mounted;
        // Waits until no master key change runs; the secret lists are read only after it.
        std::function<QCoro::Task<void>()> masterKeySettled;
        // Grows when a master key change may have rewritten the stored lists.
        std::function<quint64()> vaultRewrites;
    };

    HomeVault(Dependencies dependencies, Batch batch);

    const QList<HostGroup>& groups() const { return m_groups; }
    const QList<VaultHost>& hosts() const { return m_hosts; }
    // The host of that id in the loaded list (the first, as a scan would find it), through an
    // index built once per list: every file of a transfer asks for its host.
    std::optional<VaultHost> host(const QString& id) const;
    const std::optional<QString>& selectedGroupId() const { return m_selectedGroupId; }
    const VaultListState& hostsState() const { return m_hostsState; }
    const QList<SshKey>& sshKeys() const { return m_sshKeys; }
    const VaultListState& sshKeysState() const { return m_sshKeysState; }
    const QList<Snippet>& snippets() const { return m_snippets; }
    const VaultListState& snippetsState() const { return m_snippetsState; }
    const QList<Macro>& macros() const { return m_macros; }
    const VaultListState& macrosState() const { return m_macrosState; }
    const std::optional<QString>& selectedMacroId() const { return m_selectedMacroId; }
    const HostStore& hostStore() const { return m_hostStore; }
    const SshKeyStore& sshKeyStore() const { return m_sshKeyStore; }

    // The hosts page's group filter; none shows all hosts.
    void selectGroup(std::optional<QString> groupId);
    // The macro chosen on the macros page (and the one a recording goes into); one update.
    void selectMacro(const QString& macroId);
    // What the vault changes, the imports and the trust prompt use. Each replaces its list whole,
    // in one update; none saves.
    void setHostsAndGroups(QList<HostGroup> groups, QList<VaultHost> hosts);
    void setSshKeys(QList<SshKey> keys);
    void setSnippets(QList<Snippet> snippets);
    void setMacros(QList<Macro> macros);
    // One more connection to the host, in one update.
    void raisePopularity(const QString& hostId);
    // What a sync run saved reaches the loaded lists: items unchanged here since the lists at its
    // start take the stored copies (taken over, added or deleted by the run); items changed or
    // added here meanwhile stay.
    void joinSynced(const QList<VaultHost>& hostsAtStart, const QList<SshKey>& keysAtStart,
                    const Result<QList<VaultHost>>& storedHosts, const Result<QList<SshKey>>& storedKeys);

    // The loaders, started by the home state; each applies what it read in one update, if mounted.
    QCoro::Task<void> restoreHostsAndGroups();
    QCoro::Task<void> restoreSshKeys();
    QCoro::Task<void> restoreSnippets();
    QCoro::Task<void> restoreMacros();

    // Saves of whole lists through their stores. A list that has not loaded (still loading, or its
    // load failed) is never saved: that would replace the stored list with what little is in
    // memory. Such a save fails with a State error and writes nothing. Hosts and keys wait for a
    // sync run that holds the saves.
    QCoro::Task<Result<void>> saveHostsAndGroups();
    QCoro::Task<Result<void>> saveSshKeys();
    QCoro::Task<Result<void>> saveSnippets();
    QCoro::Task<Result<void>> persistMacros();
    // Held by a sync run; the host and key saves take their turn after it.
    AsyncMutex::Awaiter holdSaves() { return m_syncRun.lock(); }

private:
    template<typename T>
    QCoro::Task<void> restoreList(VaultListState HomeVault::*state, List list, const char* what,
                                  QCoro::Task<Result<QList<T>>> load, void (HomeVault::*apply)(QList<T>));
    static Error notLoaded(const char* what, const VaultListState& state);
    void replaceHosts(QList<VaultHost> hosts);

    LogBook& m_log;
    QObject& m_owner;
    std::function<bool()> m_mounted;
    std::function<QCoro::Task<void>()> m_masterKeySettled;
    std::function<quint64()> m_vaultRewrites;
    Batch m_batch;
    HostStore m_hostStore;
    SshKeyStore m_sshKeyStore;
    SnippetStore m_snippetStore;
    MacroStore m_macroStore;
    AsyncMutex m_syncRun;

    QList<HostGroup> m_groups;
    QList<VaultHost> m_hosts;
    mutable QHash<QString, qsizetype> m_hostIndex; // of m_hosts; emptied whenever it is replaced
    std::optional<QString> m_selectedGroupId;
    VaultListState m_hostsState;
    QList<SshKey> m_sshKeys;
    VaultListState m_sshKeysState;
    QList<Snippet> m_snippets;
    VaultListState m_snippetsState;
    QList<Macro> m_macros;
    VaultListState m_macrosState;
    std::optional<QString> m_selectedMacroId;
};

} // namespace velkor
