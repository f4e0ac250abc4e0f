#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/model/HostGroup.h"
#include "core/model/Snippet.h"
#include "core/model/SshKey.h"
#include "core/model/VaultHost.h"
#include "vault/HostsPage.h"
#include "vault/SnippetsPage.h"
#include "vault/SshKeyEditorResult.h"
#include "vault/SshKeysPage.h"

namespace velkor {

class HomePageState;

// The vault's changes on the home state: a dialog over the window, one state update with a changed
// copy of the list, an info log line of kind vaultMutation (none for SSH keys), then the save of
// the whole list through its store. A save that fails (a list that never loaded, no key to seal a
// secret with, a file that cannot be written) is told over the window and logged, and the change is
// taken back in the list, so nothing looks saved that is not. Nothing changes when the home state
// or the window went away while a dialog was open.
class VaultOperations final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VaultOperations)

public:
    // window: where the dialogs open. generator: the key editor's "Generate".
    VaultOperations(HomePageState& state, QWidget* window, SshKeyGenerator generator,
                    QObject* parent = nullptr);

    QCoro::Task<void> createHost();
    QCoro::Task<void> editHost(VaultHost host);
    QCoro::Task<void> duplicateHost(VaultHost host);
    QCoro::Task<void> deleteHost(VaultHost host);
    QCoro::Task<void> createGroup();
    QCoro::Task<void> renameGroup(HostGroup group);
    QCoro::Task<void> deleteGroup(HostGroup group);

    QCoro::Task<void> createSshKey();
    QCoro::Task<void> editSshKey(SshKey key);
    QCoro::Task<void> deleteSshKey(SshKey key);

    QCoro::Task<void> createSnippet();
    QCoro::Task<void> editSnippet(Snippet snippet);
    QCoro::Task<void> deleteSnippet(Snippet snippet);

    // The pages' callbacks: each starts its operation without awaiting it.
    HostsPageActions hostsPageActions(std::function<void(const VaultHost&)> openSession);
    SshKeysPageActions sshKeysPageActions();
    SnippetsPageActions snippetsPageActions(std::function<void(const Snippet&)> runSnippet);

    // The page data the home state holds now.
    static HostsPageData hostsPageData(const HomePageState& state);

private:
    struct HostLists
    {
        QList<HostGroup> groups;
        QList<VaultHost> hosts;
    };

    // The home state and the window are both still there (checked after every wait).
    bool live() const;
    void logChange(const QString& message);
    HostLists hostLists() const;
    // what: the sentence that says what did not happen.
    void tellNotSaved(const QString& what, const Error& error);
    // Each saves its list as it is now; when that fails, the change made since `before` is taken
    // back and the failure told. True when saved.
    QCoro::Task<bool> saveHostChange(QString what, HostLists before);
    // With hostsBefore, the hosts' part of the same change is taken back too.
    QCoro::Task<bool> saveSshKeyChange(QString what, QList<SshKey> before,
                                       std::optional<HostLists> hostsBefore = std::nullopt);
    QCoro::Task<bool> saveSnippetChange(QString what, QList<Snippet> before);

    QPointer<HomePageState> m_state;
    QPointer<QWidget> m_window;
    SshKeyGenerator m_generator;
};

// The host with its password opened with the first of keys that opens it when it is encrypted;
// otherwise the host as it is.
QCoro::Task<VaultHost> decryptHostSecrets(QStringList keys, VaultHost host);

} // namespace velkor
