#pragma once

#include <QPointer>
#include <QWidget>

#include "sessions/WorkspaceEnvironment.h"

namespace velkor {

class HomePageState;
class NativeLib;
class PreferencesStore;

// The workspace's side of the home state: its ids, its log, its vault lists and trusted host keys,
// the master key for stored secrets, the App Tunnel gate, the native bridge and the window of the
// workspace page.
class HomeWorkspaceEnvironment final : public WorkspaceEnvironment
{
public:
    HomeWorkspaceEnvironment(HomePageState& home, NativeLib& native, PreferencesStore& preferences);

    // The widget whose window the session dialogs belong to (the workspace page).
    void setDialogAnchor(QWidget* anchor) { m_anchor = anchor; }

    NativeApi& nativeApi() override;
    bool nativeAvailable() const override;
    bool isMounted() const override;
    QString nextId() override;
    void logInfo(LogKind kind, const QString& message) override;
    void logError(LogKind kind, const QString& message) override;
    QList<SshKey> sshKeys() const override;
    QList<VaultHost> vaultHosts() const override;
    std::optional<VaultHost> vaultHost(const QString& id) const override;
    QMap<QString, QString> knownHosts() const override;
    int maxConcurrentTransfers() const override;
    QCoro::Task<void> saveKnownHosts(QMap<QString, QString> knownHosts) override;
    QCoro::Task<std::optional<QString>> openStoredSecret(QString stored) override;
    QCoro::Task<std::optional<TunnelGateBlock>> appTunnelBlock(VaultHost host) override;
    QString externalEditorPath() const override;
    void showWorkspace() override;
    QWidget* dialogParent() override;
    void captureTerminalInput(const QString& sessionId, const QString& text) override;
    void spawn(QCoro::Task<void> task) override;

private:
    HomePageState& m_home;
    NativeLib& m_native;
    PreferencesStore& m_preferences;
    QPointer<QWidget> m_anchor;
};

} // namespace velkor
