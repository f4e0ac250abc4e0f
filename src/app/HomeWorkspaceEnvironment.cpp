/*
 * Answers what the workspace asks of the rest of the application, mostly by passing the call to
 * the home state, its vault or its settings slice. Settings are read at each call, so a change
 * counts from the next question on. Two coroutines do more: one opens a stored secret with the
 * keys known at that moment, the other decides whether a host may be dialled and hands its routing
 * to the tunnel service.
 */
#include "app/HomeWorkspaceEnvironment.h"

#include "app/HomePageState.h"
#include "core/GuardedRun.h"
#include "core/storage/VaultCrypto.h"
#include "native/NativeLib.h"
#include "sessions/macros/MacroRecording.h"
#include "tunnel/AppTunnelGate.h"
#include "tunnel/AppTunnelService.h"

namespace velkor {

HomeWorkspaceEnvironment::HomeWorkspaceEnvironment(HomePageState& home, NativeLib& native,
                                                   PreferencesStore& preferences)
    : m_home(home), m_native(native), m_preferences(preferences)
{}

NativeApi& HomeWorkspaceEnvironment::nativeApi()
{
    return m_native.api();
}

bool HomeWorkspaceEnvironment::nativeAvailable() const
{
    return m_native.isInitialised();
}

bool HomeWorkspaceEnvironment::isMounted() const
{
    return m_home.isMounted();
}

QString HomeWorkspaceEnvironment::nextId()
{
    return m_home.nextId();
}

void HomeWorkspaceEnvironment::logInfo(LogKind kind, const QString& message)
{
    m_home.logInfo(kind, message);
}

void HomeWorkspaceEnvironment::logError(LogKind kind, const QString& message)
{
    m_home.logError(kind, message);
}

QList<VaultHost> HomeWorkspaceEnvironment::vaultHosts() const
{
    return m_home.vault().hosts();
}

std::optional<VaultHost> HomeWorkspaceEnvironment::vaultHost(const QString& id) const
{
    return m_home.vault().host(id);
}

QString HomeWorkspaceEnvironment::externalEditorPath() const
{
    return m_home.settingsSlice().settings().externalEditorPath;
}

QList<SshKey> HomeWorkspaceEnvironment::sshKeys() const
{
    return m_home.vault().sshKeys();
}

QMap<QString, QString> HomeWorkspaceEnvironment::knownHosts() const
{
    return m_home.settingsSlice().settings().knownHosts;
}

int HomeWorkspaceEnvironment::maxConcurrentTransfers() const
{
    return m_home.settingsSlice().settings().transferConcurrency;
}

QCoro::Task<void> HomeWorkspaceEnvironment::saveKnownHosts(QMap<QString, QString> knownHosts)
{
    // The key is trusted for this run either way, so the reconnect goes ahead; the failed write is
    // told in the log.
    const Result<void> saved = co_await m_home.settingsSlice().saveKnownHosts(std::move(knownHosts));
    if (!saved)
        m_home.logError(LogKind::SystemMaintenance,
                        QStringLiteral("Trusted host keys could not be saved: ") + saved.error().message);
}

// A value that is not encrypted comes back unchanged. An empty optional means that there was no
// key to try or that decryption gave no value.
QCoro::Task<std::optional<QString>> HomeWorkspaceEnvironment::openStoredSecret(QString stored)
{
    if (!VaultCrypto::isEncryptedSecret(stored))
        co_return stored;
    // The master key or the vault key, read as stored now: a save this run may have made the vault key.
    const QString masterKey = m_home.settingsSlice().settings().masterKey.trimmed();
    const SettingsStore settings = m_home.settingsStore();
    const Result<QStringList> storedKeys = co_await settings.readDecryptionKeys();
    // A failed read counts as no stored keys, so the master key from the settings can still be
    // tried alone.
    QStringList keys = storedKeys ? storedKeys.value() : QStringList();
    // The master key is tried first, without a duplicate: stored keys A, B and master key M give
    // M, A, B, while master key A leaves A, B as they are.
    if (!masterKey.isEmpty() && !keys.contains(masterKey))
        keys.prepend(masterKey);
    if (keys.isEmpty())
        co_return std::nullopt;
    QStringList values;
    values.append(stored);
    const QList<std::optional<QString>> opened = co_await VaultCrypto::decryptSecrets(keys, values);
    // value(0) gives an empty optional if the result list is empty, where at(0) would be out of
    // range.
    co_return opened.value(0);
}

// An empty optional lets the connection go ahead; otherwise the block carries the message and the
// name of the reason.
QCoro::Task<std::optional<TunnelGateBlock>> HomeWorkspaceEnvironment::appTunnelBlock(VaultHost host)
{
    AppTunnelService* tunnel = &m_home.appTunnel();
    // Copied before the host is moved into the gate below, as the routing call still needs it.
    const QString address = host.host();
    auto gate = decideAppTunnelGate(m_preferences, std::move(host), [tunnel] { return tunnel->status(); });
    const AppTunnelGateDecision decision = co_await std::move(gate);
    if (decision.block)
        co_return TunnelGateBlock{decision.block->message, enumName(decision.block->reason)};
    // The second gate: the native side's dials, retries and reconnects of this host check the same
    // policy at the moment each socket is made. Told before the connection is opened.
    auto told = tunnel->applyRouting(decision.policy, address, decision.hostMode);
    co_await std::move(told);
    co_return std::nullopt;
}

void HomeWorkspaceEnvironment::showWorkspace()
{
    m_home.navigation().selectTab(HomeTab::Workspace);
}

// Null until setDialogAnchor is called and again once the anchor is destroyed, since the guarded
// pointer clears itself.
QWidget* HomeWorkspaceEnvironment::dialogParent()
{
    return m_anchor ? m_anchor->window() : nullptr;
}

void HomeWorkspaceEnvironment::spawn(QCoro::Task<void> task)
{
    // The qualified name matters: a plain spawn would find this member first and call itself
    // without end.
    velkor::spawn(std::move(task));
}

} // namespace velkor

namespace velkor {

void HomeWorkspaceEnvironment::captureTerminalInput(const QString& sessionId, const QString& text)
{
    m_home.macroRecording().capture(sessionId, text);
}

} // namespace velkor
