#pragma once

#include <optional>

#include <QList>
#include <QMap>
#include <QString>
#include <qcorotask.h>

#include "core/logs/LogKind.h"
#include "core/model/SshKey.h"
#include "core/model/VaultHost.h"

class QWidget;

namespace velkor {

class NativeApi;

// Why the App Tunnel gate blocks a connection: the message for the user and the reason's name.
struct TunnelGateBlock
{
    QString message;
    QString reason; // "requireButNotConnected", ...
};

// What the workspace state takes from the home state that owns it: the native bridge, the vault
// data, the log, the App Tunnel gate and the window. Every call happens on the UI thread.
class WorkspaceEnvironment
{
public:
    virtual ~WorkspaceEnvironment() = default;

    // The bridge as it is at the moment of the call.
    virtual NativeApi& nativeApi() = 0;
    // False when the native library itself could not be opened.
    virtual bool nativeAvailable() const = 0;
    // Still shown: false once the home page has gone.
    virtual bool isMounted() const = 0;
    virtual QString nextId() = 0;
    virtual void logInfo(LogKind kind, const QString& message) = 0;
    virtual void logError(LogKind kind, const QString& message) = 0;

    virtual QList<SshKey> sshKeys() const = 0;
    // The vault's hosts as they are now, in vault order.
    virtual QList<VaultHost> vaultHosts() const = 0;
    // The vault's host of that id as it is now; none when the vault has none. The home state
    // answers through an index: transfers ask once or more for every file.
    virtual std::optional<VaultHost> vaultHost(const QString& id) const
    {
        for (const VaultHost& h : vaultHosts())
            if (h.id() == id)
                return h;
        return std::nullopt;
    }
    // Host key id ("host:port") -> trusted fingerprint.
    virtual QMap<QString, QString> knownHosts() const = 0;
    // Replaces the trusted host keys and stores them under "known_hosts_v1".
    virtual QCoro::Task<void> saveKnownHosts(QMap<QString, QString> knownHosts) = 0;
    // A stored secret in clear: the text itself when it is not encrypted, none when it is encrypted
    // and no master key (or not the right one) opens it.
    virtual QCoro::Task<std::optional<QString>> openStoredSecret(QString stored) = 0;
    // The App Tunnel gate: the block, or none when the connection may go ahead.
    virtual QCoro::Task<std::optional<TunnelGateBlock>> appTunnelBlock(VaultHost host) = 0;
    // The program the user set for editing remote files; blank means the system's default application.
    virtual QString externalEditorPath() const { return {}; }

    // Brings the "Workspace" tab to the front.
    virtual void showWorkspace() = 0;
    // The window the session dialogs belong to.
    virtual QWidget* dialogParent() = 0;
    // What a session's terminal is about to send (typed keys, pastes, accepted suggestions), for a
    // macro recording of that session.
    virtual void captureTerminalInput(const QString& sessionId, const QString& text)
    {
        (void)sessionId;
        (void)text;
    }
    // The user's transfer concurrency setting, as stored (callers clamp it).
    virtual int maxConcurrentTransfers() const { return 4; }
    // Starts a task nobody awaits; what escapes it goes to the crash reporter.
    virtual void spawn(QCoro::Task<void> task) = 0;
};

} // namespace velkor
