/*
 * Carries out the user's changes to hosts, groups, SSH keys and snippets. Most operations ask in a
 * dialog first, then change the list in memory, so the page shows the result at once, and save it
 * last. A snapshot taken just before the change goes to one of three save helpers, which takes the
 * change back and tells the user if the save fails. The operations are coroutines, and after each
 * wait for a dialog they check that the object, the home state and the window are still there. The
 * pages start them through the action structs built at the end.
 */
#include "app/VaultOperations.h"

#include <utility>

#include "app/HomePageState.h"
#include "core/GuardedRun.h"
#include "core/UnhandledError.h"
#include "core/storage/VaultCrypto.h"
#include "vault/DeleteGroupDialog.h"
#include "vault/GroupNameDialog.h"
#include "vault/HostEditorDialog.h"
#include "vault/RunEditorDialog.h"
#include "vault/SshKeyEditorDialog.h"
#include "vault/VaultEdits.h"
#include "widgets/ConfirmDialog.h"
#include "widgets/SnackBar.h"

namespace velkor {

namespace {

QString deleteQuestion(const QString& name)
{
    return QStringLiteral("Delete \"%1\"?").arg(name);
}

QString quoted(const QString& name)
{
    return QStringLiteral("\u201c") + name + QStringLiteral("\u201d");
}

} // namespace

// Returns the host with a readable password, or just as it came when there is nothing to decrypt
// or no key opens it. The parameters are taken by value because the coroutine may still be waiting
// when the caller's own values are gone.
QCoro::Task<VaultHost> decryptHostSecrets(QStringList keys, VaultHost host)
{
    if (keys.isEmpty() || host.password().isEmpty() || !VaultCrypto::isEncryptedSecret(host.password()))
        co_return host;
    QStringList passwords;
    passwords.append(host.password());
    const QList<std::optional<QString>> opened = co_await VaultCrypto::decryptSecrets(keys, passwords);
    // value(0) gives an empty optional for an empty list as well, so a missing answer and a failed
    // decryption both end here.
    if (!opened.value(0))
        co_return host;
    co_return host.copyWith({.password = *opened.value(0)});
}

VaultOperations::VaultOperations(HomePageState& state, QWidget* window, SshKeyGenerator generator,
                                 QObject* parent)
    : QObject(parent), m_state(&state), m_window(window), m_generator(std::move(generator))
{}

// Asked at the start of each operation and again after its dialog. It reads members, so a caller
// that has waited must check its own guard first.
bool VaultOperations::live() const
{
    return m_state && m_state->isMounted() && m_window;
}

void VaultOperations::logChange(const QString& message)
{
    m_state->logInfo(LogKind::VaultMutation, message);
}

HostsPageData VaultOperations::hostsPageData(const HomePageState& state)
{
    // A snapshot for the hosts page: it holds what the state had at the time of the call, and a
    // later change needs a new one.
    return {.groups = state.vault().groups(),
            .hosts = state.vault().hosts(),
            .hostsLoading = state.vault().hostsState().loading,
            .hostsLoadError = state.vault().hostsState().error,
            .selectedGroupId = state.vault().selectedGroupId()};
}

// Each operation keeps a guard to itself: the object may go with the window while a dialog is open.

QCoro::Task<void> VaultOperations::createHost()
{
    if (!live())
        co_return;
    const QPointer<VaultOperations> self(this);
    HostEditorResult initial;
    // The new host starts in the group that is selected now, if there is one.
    initial.groupId = m_state->vault().selectedGroupId();
    const std::optional<HostEditorResult> result =
        co_await showHostEditor(m_window, QStringLiteral("New host"), m_state->vault().groups(),
                                m_state->vault().sshKeys(), std::move(initial));
    // The order matters: self is tested first because live() would read a deleted object. An empty
    // result means the dialog gave nothing to save.
    if (!self || !result || !live())
        co_return;
    // The id is drawn only now, so a dialog that was cancelled uses none up.
    const VaultHost host = result->toHost(m_state->nextId(), 0);
    // Must be taken before the lists change. Taken after, it would equal the changed lists, and a
    // failed save would have nothing to go back to.
    const HostLists before = hostLists();
    // The setter takes both lists, so the groups are passed on as they are. The hosts are read
    // again here, since they may have changed while the dialog was open.
    m_state->vault().setHostsAndGroups(m_state->vault().groups(),
                                       vaultEdits::withAppended(m_state->vault().hosts(), host));
    // Logged before the save, so a change that fails to save leaves two entries: this one and the
    // error.
    logChange(vaultEdits::createdHostMessage(host));
    co_await saveHostChange(
        QStringLiteral("Host ") + quoted(host.title()) + QStringLiteral(" was not saved."), before);
}

// Opens the editor on a decrypted copy of the host. The host as it was passed in serves afterwards
// only for its id and title, so the decrypted copy itself is never put into the list.
QCoro::Task<void> VaultOperations::editHost(VaultHost host)
{
    if (!live())
        co_return;
    const QPointer<VaultOperations> self(this);
    // The master key or the vault key, as stored now: a save this run may have made the vault key.
    const SettingsStore settings = m_state->settingsStore();
    const Result<QStringList> keys = co_await settings.readDecryptionKeys();
    if (!self || !live())
        co_return;
    // If the keys can't be read the edit still goes on, with the master key alone or with no key
    // at all.
    QStringList openers = keys ? keys.value() : QStringList();
    // The master key from the settings goes to the front, unless it is blank or already in the
    // list: with stored keys [A] and master key B the result is [B, A], with master key A it stays
    // [A].
    if (const QString masterKey = m_state->settingsSlice().settings().masterKey.trimmed();
        !masterKey.isEmpty() && !openers.contains(masterKey))
        openers.prepend(masterKey);
    const VaultHost readable = co_await decryptHostSecrets(openers, host);
    // Reading the keys and decrypting are waits of their own, so each is followed by the same
    // check as a dialog.
    if (!self || !live())
        co_return;
    HostEditorResult initial = HostEditorResult::fromHost(readable);
    // While a group is selected, the editor starts with that group in place of the host's own.
    // Without a selection the host's group is kept.
    if (m_state->vault().selectedGroupId())
        initial.groupId = m_state->vault().selectedGroupId();
    const std::optional<HostEditorResult> result =
        co_await showHostEditor(m_window, QStringLiteral("Edit host"), m_state->vault().groups(),
                                m_state->vault().sshKeys(), std::move(initial));
    if (!self || !result || !live())
        co_return;
    const HostLists before = hostLists();
    // The edit is applied by id to the list as it is now, not to the one from before the dialog.
    m_state->vault().setHostsAndGroups(
        m_state->vault().groups(), vaultEdits::withHostEdited(m_state->vault().hosts(), host.id(), *result));
    // The log and the failure message name the host by its old title, even when the edit changed
    // it.
    logChange(vaultEdits::editedHostMessage(host.title()));
    co_await saveHostChange(QStringLiteral("The changes to host ") + quoted(host.title()) +
                                QStringLiteral(" were not saved."),
                            before);
}

QCoro::Task<void> VaultOperations::duplicateHost(VaultHost host)
{
    if (!live())
        co_return;
    // This operation has no dialog, so nothing is awaited before the change and no guard is needed
    // here. The save helper makes its own.
    const VaultHost copy = vaultEdits::duplicateOf(m_state->vault().hosts(), host, m_state->nextId());
    const HostLists before = hostLists();
    m_state->vault().setHostsAndGroups(m_state->vault().groups(),
                                       vaultEdits::withAppended(m_state->vault().hosts(), copy));
    logChange(vaultEdits::duplicatedHostMessage(host.title(), copy.title()));
    co_await saveHostChange(
        QStringLiteral("The copy ") + quoted(copy.title()) + QStringLiteral(" was not saved."), before);
}

QCoro::Task<void> VaultOperations::deleteHost(VaultHost host)
{
    if (!live())
        co_return;
    const QPointer<VaultOperations> self(this);
    // Nothing is touched before the user agrees; a refusal ends the operation without a log entry.
    const bool yes = co_await confirmAction(m_window, QStringLiteral("Delete host?"),
                                            deleteQuestion(host.title()), QStringLiteral("Delete"));
    if (!self || !yes || !live())
        co_return;
    const HostLists before = hostLists();
    m_state->vault().setHostsAndGroups(m_state->vault().groups(),
                                       vaultEdits::withoutId(m_state->vault().hosts(), host.id()));
    logChange(vaultEdits::deletedHostMessage(host.title()));
    co_await saveHostChange(
        QStringLiteral("Host ") + quoted(host.title()) + QStringLiteral(" was not deleted."), before);
}

QCoro::Task<void> VaultOperations::createGroup()
{
    if (!live())
        co_return;
    const QPointer<VaultOperations> self(this);
    const std::optional<QString> name = co_await showGroupNameDialog(m_window, QStringLiteral("New group"));
    if (!self || !name || !live())
        co_return;
    const HostGroup group({.id = m_state->nextId(), .name = *name});
    const HostLists before = hostLists();
    // The group is added before it is selected, so the selection never names a group that is not
    // in the list yet. Both steps belong to one update of the hosts concern.
    m_state->update(HomePageState::Concern::Hosts, [&] {
        m_state->vault().setHostsAndGroups(vaultEdits::withAppended(m_state->vault().groups(), group),
                                           m_state->vault().hosts());
        m_state->vault().selectGroup(group.id());
    });
    logChange(vaultEdits::createdGroupMessage(group.name()));
    co_await saveHostChange(
        QStringLiteral("Group ") + quoted(group.name()) + QStringLiteral(" was not saved."), before);
}

QCoro::Task<void> VaultOperations::renameGroup(HostGroup group)
{
    if (!live())
        co_return;
    const QPointer<VaultOperations> self(this);
    const std::optional<QString> name =
        co_await showGroupNameDialog(m_window, QStringLiteral("Edit group"), group.name());
    if (!self || !name || !live())
        co_return;
    // The id stays the same, so a selection of this group still matches after the rename.
    const HostGroup renamed({.id = group.id(), .name = *name});
    const HostLists before = hostLists();
    m_state->vault().setHostsAndGroups(vaultEdits::withReplaced(m_state->vault().groups(), renamed),
                                       m_state->vault().hosts());
    logChange(vaultEdits::renamedGroupMessage(group.name(), renamed.name()));
    co_await saveHostChange(
        QStringLiteral("Group ") + quoted(group.name()) + QStringLiteral(" was not renamed."), before);
}

QCoro::Task<void> VaultOperations::deleteGroup(HostGroup group)
{
    if (!live())
        co_return;
    const QPointer<VaultOperations> self(this);
    // The dialog gets the hosts as well, because the answer decides what becomes of those in the
    // group. No answer means nothing is deleted.
    const std::optional<DeleteGroupHostsDecision> decision =
        co_await askDeleteGroupDecision(m_window, group, m_state->vault().hosts());
    if (!self || !decision || !live())
        co_return;
    const HostLists before = hostLists();
    m_state->update(HomePageState::Concern::Hosts, [&] {
        // The group goes and its hosts are dealt with in one call, so the two lists change
        // together and are then saved together.
        m_state->vault().setHostsAndGroups(
            vaultEdits::withoutId(m_state->vault().groups(), group.id()),
            vaultEdits::hostsAfterGroupDeleted(m_state->vault().hosts(), group.id(), *decision));
        // A selection of the deleted group would name an id that no longer exists. Any other
        // selection, or none, is left alone.
        if (m_state->vault().selectedGroupId() == group.id())
            m_state->vault().selectGroup(std::nullopt);
    });
    logChange(vaultEdits::deletedGroupMessage(group.name()));
    co_await saveHostChange(
        QStringLiteral("Group ") + quoted(group.name()) + QStringLiteral(" was not deleted."), before);
}

QCoro::Task<void> VaultOperations::createSshKey()
{
    if (!live())
        co_return;
    const QPointer<VaultOperations> self(this);
    // The empty third argument means there is no key to start from. The generator given at
    // construction is passed on to the editor.
    const std::optional<SshKeyEditorResult> result =
        co_await showSshKeyEditor(m_window, QStringLiteral("New SSH key"), {}, m_generator);
    if (!self || !result || !live())
        co_return;
    const SshKey key = result->toSshKey(m_state->nextId());
    // Serves both as the base of the new list and as the snapshot for a failed save. Nothing is
    // awaited between reading and setting it, so no other change can come between.
    const QList<SshKey> before = m_state->vault().sshKeys();
    m_state->vault().setSshKeys(vaultEdits::withAppended(before, key));
    co_await saveSshKeyChange(
        QStringLiteral("SSH key ") + quoted(key.name()) + QStringLiteral(" was not saved."), before);
}

QCoro::Task<void> VaultOperations::editSshKey(SshKey key)
{
    if (!live())
        co_return;
    const QPointer<VaultOperations> self(this);
    const SshKeyEditorResult initial = SshKeyEditorResult::of(key);
    const std::optional<SshKeyEditorResult> result =
        co_await showSshKeyEditor(m_window, QStringLiteral("Edit SSH key"), initial, m_generator);
    if (!self || !result || !live())
        co_return;
    // The edited key keeps its id, so hosts that refer to it by id need no change.
    const SshKey edited = result->toSshKey(key.id());
    const QList<SshKey> before = m_state->vault().sshKeys();
    m_state->vault().setSshKeys(vaultEdits::withReplaced(before, edited));
    co_await saveSshKeyChange(QStringLiteral("The changes to SSH key ") + quoted(key.name()) +
                                  QStringLiteral(" were not saved."),
                              before);
}

// Touches two lists that are saved separately: the keys first, then the hosts that used the key.
// In memory both change at once, so both snapshots are taken before that.
QCoro::Task<void> VaultOperations::deleteSshKey(SshKey key)
{
    if (!live())
        co_return;
    const QPointer<VaultOperations> self(this);
    const bool yes = co_await confirmAction(m_window, QStringLiteral("Delete SSH key?"),
                                            deleteQuestion(key.name()), QStringLiteral("Delete"));
    if (!self || !yes || !live())
        co_return;
    const QList<SshKey> keysBefore = m_state->vault().sshKeys();
    const HostLists hostsBefore = hostLists();
    // One update covers both concerns, since the key and the hosts' references to it disappear
    // together.
    m_state->update(HomePageState::Concern::SshKeys | HomePageState::Concern::Hosts, [&] {
        m_state->vault().setSshKeys(vaultEdits::withoutId(m_state->vault().sshKeys(), key.id()));
        m_state->vault().setHostsAndGroups(m_state->vault().groups(),
                                           vaultEdits::hostsWithoutKey(m_state->vault().hosts(), key.id()));
    });
    const QString notDeleted =
        QStringLiteral("SSH key ") + quoted(key.name()) + QStringLiteral(" was not deleted.");
    // The hosts let go of the key only once the key is gone from the store.
    const bool keyGone = co_await saveSshKeyChange(notDeleted, keysBefore, hostsBefore);
    // If the keys were not saved, the helper has already put back both lists and told the user, so
    // the hosts must not be saved. If this object is gone, there is nothing left to save them
    // through.
    if (!self || !keyGone)
        co_return;
    // A failure here puts back only the hosts. The key is already gone from the store, and the
    // message says so.
    co_await saveHostChange(QStringLiteral("SSH key ") + quoted(key.name()) +
                                QStringLiteral(" was deleted, but the hosts that used it still name it."),
                            hostsBefore);
}

QCoro::Task<void> VaultOperations::createSnippet()
{
    if (!live())
        co_return;
    const QPointer<VaultOperations> self(this);
    const std::optional<SnippetEditorResult> result =
        co_await showSnippetEditor(m_window, QStringLiteral("New snippet"));
    if (!self || !result || !live())
        co_return;
    // The id is new; the name, trigger and body are taken from the editor as they are.
    const Snippet snippet(
        {.id = m_state->nextId(), .name = result->name, .trigger = result->trigger, .body = result->body});
    const QList<Snippet> before = m_state->vault().snippets();
    m_state->vault().setSnippets(vaultEdits::withAppended(before, snippet));
    logChange(vaultEdits::createdSnippetMessage(snippet.name()));
    co_await saveSnippetChange(
        QStringLiteral("Snippet ") + quoted(snippet.name()) + QStringLiteral(" was not saved."), before);
}

QCoro::Task<void> VaultOperations::editSnippet(Snippet snippet)
{
    if (!live())
        co_return;
    const QPointer<VaultOperations> self(this);
    // A named value, not a braced temporary: GCC 12 copies such a temporary into the coroutine
    // without its strings' references, and they were freed twice.
    SnippetEditorResult initial{snippet.name(), snippet.trigger(), snippet.body()};
    const std::optional<SnippetEditorResult> result =
        co_await showSnippetEditor(m_window, QStringLiteral("Edit snippet"), std::move(initial));
    if (!self || !result || !live())
        co_return;
    // Built anew with the old id, which is how withReplaced() can find the entry to change.
    const Snippet edited(
        {.id = snippet.id(), .name = result->name, .trigger = result->trigger, .body = result->body});
    const QList<Snippet> before = m_state->vault().snippets();
    m_state->vault().setSnippets(vaultEdits::withReplaced(before, edited));
    logChange(vaultEdits::editedSnippetMessage(snippet.name()));
    co_await saveSnippetChange(QStringLiteral("The changes to snippet ") + quoted(snippet.name()) +
                                   QStringLiteral(" were not saved."),
                               before);
}

QCoro::Task<void> VaultOperations::deleteSnippet(Snippet snippet)
{
    if (!live())
        co_return;
    const QPointer<VaultOperations> self(this);
    const bool yes = co_await confirmAction(m_window, QStringLiteral("Delete snippet?"),
                                            deleteQuestion(snippet.name()), QStringLiteral("Delete"));
    if (!self || !yes || !live())
        co_return;
    const QList<Snippet> before = m_state->vault().snippets();
    // Removes the snippet by its id, so another one with the same name stays.
    m_state->vault().setSnippets(vaultEdits::withoutId(before, snippet.id()));
    logChange(vaultEdits::deletedSnippetMessage(snippet.name()));
    co_await saveSnippetChange(
        QStringLiteral("Snippet ") + quoted(snippet.name()) + QStringLiteral(" was not deleted."), before);
}

// Hands out both lists as they are now, as the snapshot for a change. Groups and hosts are kept as
// a pair because they are also set and saved as a pair.
VaultOperations::HostLists VaultOperations::hostLists() const
{
    return {m_state->vault().groups(), m_state->vault().hosts()};
}

// Call this only after the change has been taken back: the last sentence of the message is true
// only then. For a host named web and the error "Disk is full." the user reads: Host “web” was not
// saved. Disk is full. The list shows what is saved.
void VaultOperations::tellNotSaved(const QString& what, const Error& error)
{
    // What did not happen, why, and that the list shows what is stored.
    const QString message =
        what + QLatin1Char(' ') + error.message.trimmed() + QStringLiteral(" The list shows what is saved.");
    // The log entry is made even when the window is gone; only the message on screen needs one.
    m_state->logError(LogKind::VaultMutation, message);
    if (m_window)
        SnackBar::showError(m_window, message, SnackBar::readingTimeMs(message));
}

// Call this after the lists have changed, with the snapshot from before. Returns whether the save
// worked. On failure the change has been taken back and reported, so the caller has no more to do.
QCoro::Task<bool> VaultOperations::saveHostChange(QString what, HostLists before)
{
    const QPointer<VaultOperations> self(this);
    // Taken before the first wait, so it holds just what the caller's change led to. Edits made
    // while the save runs are not in it.
    const HostLists after = hostLists();
    const Result<void> saved = co_await m_state->vault().saveHostsAndGroups();
    // A success returns before any member is touched, because the object may have gone during the
    // save.
    if (saved)
        co_return true;
    if (!self || !m_state)
        co_return false;
    // The lists may have moved on during the save, so undone() gets the current ones along with
    // both snapshots. With [A] before and [A, B] after, a C added meanwhile would be lost if the
    // old list were simply put back.
    const HostLists now = hostLists();
    m_state->vault().setHostsAndGroups(vaultEdits::undone(now.groups, before.groups, after.groups),
                                       vaultEdits::undone(now.hosts, before.hosts, after.hosts));
    tellNotSaved(what, saved.error());
    co_return false;
}

// Works as saveHostChange() does, for the keys. hostsBefore is passed only when the same change
// also altered the hosts, as deleting a key does; then a failed save brings those back too.
QCoro::Task<bool> VaultOperations::saveSshKeyChange(QString what, QList<SshKey> before,
                                                    std::optional<HostLists> hostsBefore)
{
    const QPointer<VaultOperations> self(this);
    const QList<SshKey> after = m_state->vault().sshKeys();
    // Noted even when no host snapshot was passed; it is used only if one was.
    const HostLists hostsAfter = hostLists();
    const Result<void> saved = co_await m_state->vault().saveSshKeys();
    if (saved)
        co_return true;
    if (!self || !m_state)
        co_return false;
    // Keys and hosts go back in one update, just as deleteSshKey() changed them in one.
    m_state->update(HomePageState::Concern::SshKeys | HomePageState::Concern::Hosts, [&] {
        m_state->vault().setSshKeys(vaultEdits::undone(m_state->vault().sshKeys(), before, after));
        if (hostsBefore)
            m_state->vault().setHostsAndGroups(
                m_state->vault().groups(),
                vaultEdits::undone(m_state->vault().hosts(), hostsBefore->hosts, hostsAfter.hosts));
    });
    tellNotSaved(what, saved.error());
    co_return false;
}

// The same course for snippets, which touch no other list.
QCoro::Task<bool> VaultOperations::saveSnippetChange(QString what, QList<Snippet> before)
{
    const QPointer<VaultOperations> self(this);
    const QList<Snippet> after = m_state->vault().snippets();
    const Result<void> saved = co_await m_state->vault().saveSnippets();
    if (saved)
        co_return true;
    if (!self || !m_state)
        co_return false;
    m_state->vault().setSnippets(vaultEdits::undone(m_state->vault().snippets(), before, after));
    tellNotSaved(what, saved.error());
    co_return false;
}

// Wraps the operations as plain functions that the hosts page can keep and call. The page may hold
// them longer than this object lives, so each one tests a guard first and does nothing once the
// object is gone.
HostsPageActions VaultOperations::hostsPageActions(std::function<void(const VaultHost&)> openSession)
{
    const QPointer<VaultOperations> self(this);
    // Selecting a group needs only the home state, so that action holds a guard on the state
    // itself. It runs no coroutine and saves nothing here.
    const QPointer<HomePageState> state = m_state;
    // spawn() starts an operation without the page waiting for it, so a failed save reaches the
    // user through the operation's own message. openSession is handed on as it was given.
    return {
        .selectGroup =
            [state](const std::optional<QString>& id) {
                if (state)
                    state->vault().selectGroup(id);
            },
        .openSession = std::move(openSession),
        .createGroup =
            [self] {
                if (self)
                    spawn(self->createGroup());
            },
        .renameGroup =
            [self](const HostGroup& g) {
                if (self)
                    spawn(self->renameGroup(g));
            },
        .deleteGroup =
            [self](const HostGroup& g) {
                if (self)
                    spawn(self->deleteGroup(g));
            },
        .createHost =
            [self] {
                if (self)
                    spawn(self->createHost());
            },
        .editHost =
            [self](const VaultHost& h) {
                if (self)
                    spawn(self->editHost(h));
            },
        .deleteHost =
            [self](const VaultHost& h) {
                if (self)
                    spawn(self->deleteHost(h));
            },
        .duplicateHost =
            [self](const VaultHost& h) {
                if (self)
                    spawn(self->duplicateHost(h));
            },
    };
}

SshKeysPageActions VaultOperations::sshKeysPageActions()
{
    // The actions hold the guard and not a bare this, for the same reason as those of the hosts
    // page.
    const QPointer<VaultOperations> self(this);
    return {
        .createSshKey =
            [self] {
                if (self)
                    spawn(self->createSshKey());
            },
        .editSshKey =
            [self](const SshKey& k) {
                if (self)
                    spawn(self->editSshKey(k));
            },
        .deleteSshKey =
            [self](const SshKey& k) {
                if (self)
                    spawn(self->deleteSshKey(k));
            },
    };
}

SnippetsPageActions VaultOperations::snippetsPageActions(std::function<void(const Snippet&)> runSnippet)
{
    const QPointer<VaultOperations> self(this);
    // The first three lead back to this object under its guard. runSnippet is the caller's own
    // function and is passed through, so what it captures is for the caller to keep alive.
    return {
        .createSnippet =
            [self] {
                if (self)
                    spawn(self->createSnippet());
            },
        .editSnippet =
            [self](const Snippet& s) {
                if (self)
                    spawn(self->editSnippet(s));
            },
        .deleteSnippet =
            [self](const Snippet& s) {
                if (self)
                    spawn(self->deleteSnippet(s));
            },
        .runSnippet = std::move(runSnippet),
    };
}

} // namespace velkor
