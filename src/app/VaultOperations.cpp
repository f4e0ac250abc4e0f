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

namespace velkor {

namespace {

QString deleteQuestion(const QString& name)
{
    return QStringLiteral("Delete \"%1\"?").arg(name);
}

} // namespace

QCoro::Task<VaultHost> decryptHostSecrets(QStringList keys, VaultHost host)
{
    if (keys.isEmpty() || host.password().isEmpty() || !VaultCrypto::isEncryptedSecret(host.password()))
        co_return host;
    QStringList passwords;
    passwords.append(host.password());
    const QList<std::optional<QString>> opened = co_await VaultCrypto::decryptSecrets(keys, passwords);
    if (!opened.value(0))
        co_return host;
    co_return host.copyWith({.password = *opened.value(0)});
}

VaultOperations::VaultOperations(HomePageState& state, QWidget* window, SshKeyGenerator generator,
                                 QObject* parent)
    : QObject(parent), m_state(&state), m_window(window), m_generator(std::move(generator))
{}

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
    initial.groupId = m_state->vault().selectedGroupId();
    const std::optional<HostEditorResult> result =
        co_await showHostEditor(m_window, QStringLiteral("New host"), m_state->vault().groups(),
                                m_state->vault().sshKeys(), std::move(initial));
    if (!self || !result || !live())
        co_return;
    const VaultHost host = result->toHost(m_state->nextId(), 0);
    m_state->vault().setHostsAndGroups(m_state->vault().groups(),
                                       vaultEdits::withAppended(m_state->vault().hosts(), host));
    logChange(vaultEdits::createdHostMessage(host));
    raiseOnError(co_await m_state->vault().saveHostsAndGroups());
}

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
    QStringList openers = keys ? keys.value() : QStringList();
    if (const QString masterKey = m_state->settingsSlice().settings().masterKey.trimmed();
        !masterKey.isEmpty() && !openers.contains(masterKey))
        openers.prepend(masterKey);
    const VaultHost readable = co_await decryptHostSecrets(openers, host);
    if (!self || !live())
        co_return;
    HostEditorResult initial = HostEditorResult::fromHost(readable);
    if (m_state->vault().selectedGroupId())
        initial.groupId = m_state->vault().selectedGroupId();
    const std::optional<HostEditorResult> result =
        co_await showHostEditor(m_window, QStringLiteral("Edit host"), m_state->vault().groups(),
                                m_state->vault().sshKeys(), std::move(initial));
    if (!self || !result || !live())
        co_return;
    m_state->vault().setHostsAndGroups(
        m_state->vault().groups(), vaultEdits::withHostEdited(m_state->vault().hosts(), host.id(), *result));
    logChange(vaultEdits::editedHostMessage(host.title()));
    raiseOnError(co_await m_state->vault().saveHostsAndGroups());
}

QCoro::Task<void> VaultOperations::duplicateHost(VaultHost host)
{
    if (!live())
        co_return;
    const VaultHost copy = vaultEdits::duplicateOf(m_state->vault().hosts(), host, m_state->nextId());
    m_state->vault().setHostsAndGroups(m_state->vault().groups(),
                                       vaultEdits::withAppended(m_state->vault().hosts(), copy));
    logChange(vaultEdits::duplicatedHostMessage(host.title(), copy.title()));
    raiseOnError(co_await m_state->vault().saveHostsAndGroups());
}

QCoro::Task<void> VaultOperations::deleteHost(VaultHost host)
{
    if (!live())
        co_return;
    const QPointer<VaultOperations> self(this);
    const bool yes = co_await confirmAction(m_window, QStringLiteral("Delete host?"),
                                            deleteQuestion(host.title()), QStringLiteral("Delete"));
    if (!self || !yes || !live())
        co_return;
    m_state->vault().setHostsAndGroups(m_state->vault().groups(),
                                       vaultEdits::withoutId(m_state->vault().hosts(), host.id()));
    logChange(vaultEdits::deletedHostMessage(host.title()));
    raiseOnError(co_await m_state->vault().saveHostsAndGroups());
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
    m_state->update(HomePageState::Concern::Hosts, [&] {
        m_state->vault().setHostsAndGroups(vaultEdits::withAppended(m_state->vault().groups(), group),
                                           m_state->vault().hosts());
        m_state->vault().selectGroup(group.id());
    });
    logChange(vaultEdits::createdGroupMessage(group.name()));
    raiseOnError(co_await m_state->vault().saveHostsAndGroups());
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
    const HostGroup renamed({.id = group.id(), .name = *name});
    m_state->vault().setHostsAndGroups(vaultEdits::withReplaced(m_state->vault().groups(), renamed),
                                       m_state->vault().hosts());
    logChange(vaultEdits::renamedGroupMessage(group.name(), renamed.name()));
    raiseOnError(co_await m_state->vault().saveHostsAndGroups());
}

QCoro::Task<void> VaultOperations::deleteGroup(HostGroup group)
{
    if (!live())
        co_return;
    const QPointer<VaultOperations> self(this);
    const std::optional<DeleteGroupHostsDecision> decision =
        co_await askDeleteGroupDecision(m_window, group, m_state->vault().hosts());
    if (!self || !decision || !live())
        co_return;
    m_state->update(HomePageState::Concern::Hosts, [&] {
        m_state->vault().setHostsAndGroups(
            vaultEdits::withoutId(m_state->vault().groups(), group.id()),
            vaultEdits::hostsAfterGroupDeleted(m_state->vault().hosts(), group.id(), *decision));
        if (m_state->vault().selectedGroupId() == group.id())
            m_state->vault().selectGroup(std::nullopt);
    });
    logChange(vaultEdits::deletedGroupMessage(group.name()));
    raiseOnError(co_await m_state->vault().saveHostsAndGroups());
}

QCoro::Task<void> VaultOperations::createSshKey()
{
    if (!live())
        co_return;
    const QPointer<VaultOperations> self(this);
    const std::optional<SshKeyEditorResult> result =
        co_await showSshKeyEditor(m_window, QStringLiteral("New SSH key"), {}, m_generator);
    if (!self || !result || !live())
        co_return;
    const SshKey key = result->toSshKey(m_state->nextId());
    m_state->vault().setSshKeys(vaultEdits::withAppended(m_state->vault().sshKeys(), key));
    raiseOnError(co_await m_state->vault().saveSshKeys());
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
    const SshKey edited = result->toSshKey(key.id());
    m_state->vault().setSshKeys(vaultEdits::withReplaced(m_state->vault().sshKeys(), edited));
    raiseOnError(co_await m_state->vault().saveSshKeys());
}

QCoro::Task<void> VaultOperations::deleteSshKey(SshKey key)
{
    if (!live())
        co_return;
    const QPointer<VaultOperations> self(this);
    const bool yes = co_await confirmAction(m_window, QStringLiteral("Delete SSH key?"),
                                            deleteQuestion(key.name()), QStringLiteral("Delete"));
    if (!self || !yes || !live())
        co_return;
    m_state->update(HomePageState::Concern::SshKeys | HomePageState::Concern::Hosts, [&] {
        m_state->vault().setSshKeys(vaultEdits::withoutId(m_state->vault().sshKeys(), key.id()));
        m_state->vault().setHostsAndGroups(m_state->vault().groups(),
                                           vaultEdits::hostsWithoutKey(m_state->vault().hosts(), key.id()));
    });
    const QPointer<HomePageState> state = m_state;
    raiseOnError(co_await state->vault().saveSshKeys());
    if (!state)
        co_return;
    raiseOnError(co_await state->vault().saveHostsAndGroups());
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
    const Snippet snippet(
        {.id = m_state->nextId(), .name = result->name, .trigger = result->trigger, .body = result->body});
    m_state->vault().setSnippets(vaultEdits::withAppended(m_state->vault().snippets(), snippet));
    logChange(vaultEdits::createdSnippetMessage(snippet.name()));
    raiseOnError(co_await m_state->vault().saveSnippets());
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
    const Snippet edited(
        {.id = snippet.id(), .name = result->name, .trigger = result->trigger, .body = result->body});
    m_state->vault().setSnippets(vaultEdits::withReplaced(m_state->vault().snippets(), edited));
    logChange(vaultEdits::editedSnippetMessage(snippet.name()));
    raiseOnError(co_await m_state->vault().saveSnippets());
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
    m_state->vault().setSnippets(vaultEdits::withoutId(m_state->vault().snippets(), snippet.id()));
    logChange(vaultEdits::deletedSnippetMessage(snippet.name()));
    raiseOnError(co_await m_state->vault().saveSnippets());
}

HostsPageActions VaultOperations::hostsPageActions(std::function<void(const VaultHost&)> openSession)
{
    const QPointer<VaultOperations> self(this);
    const QPointer<HomePageState> state = m_state;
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
