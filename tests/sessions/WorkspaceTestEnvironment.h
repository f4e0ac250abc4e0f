#pragma once

#include <gtest/gtest.h>

#include <optional>

#include <QApplication>
#include <QDateTime>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "app/ConfirmDialog.h"
#include "native/NativeLib.h"
#include "platform/terminal/Terminal.h"
#include "sessions/WorkspaceEnvironment.h"
#include "sessions/WorkspaceSession.h"
#include "support/TestSupport.h"

namespace velkor::test {

struct RecordedLog
{
    bool error = false;
    LogKind kind = LogKind::SystemMaintenance;
    QString message;
};

inline QCoro::Task<void> runDetachedForTest(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "a spawned task threw: " << e.what();
    } catch (...) {
        ADD_FAILURE() << "a spawned task threw";
    }
}

// The home state's side of the workspace, kept in plain fields the tests read and set.
class WorkspaceTestEnvironment final : public WorkspaceEnvironment
{
public:
    explicit WorkspaceTestEnvironment(NativeLib& lib) : m_lib(lib) {}

    NativeApi& nativeApi() override { return m_lib.api(); }
    bool nativeAvailable() const override { return m_lib.isInitialised(); }
    bool isMounted() const override { return mounted; }
    QString nextId() override
    {
        return QString::number(QDateTime::currentMSecsSinceEpoch() * 1000) + QLatin1Char('-') +
               QString::number(m_sequence++);
    }
    void logInfo(LogKind kind, const QString& message) override { logs.append({false, kind, message}); }
    void logError(LogKind kind, const QString& message) override { logs.append({true, kind, message}); }
    QList<SshKey> sshKeys() const override { return keys; }
    QMap<QString, QString> knownHosts() const override { return known; }
    QCoro::Task<void> saveKnownHosts(QMap<QString, QString> map) override
    {
        known = map;
        ++knownHostsSaves;
        co_return;
    }
    QCoro::Task<std::optional<QString>> openStoredSecret(QString stored) override
    {
        if (stored.startsWith(QLatin1String("velkor-enc-v1|")))
            co_return secrets.contains(stored) ? std::optional(secrets.value(stored)) : std::nullopt;
        co_return stored;
    }
    QCoro::Task<std::optional<QString>> appTunnelBlock(VaultHost) override { co_return tunnelBlock; }
    void showWorkspace() override { ++workspaceShown; }
    QWidget* dialogParent() override { return &window; }
    void spawn(QCoro::Task<void> task) override { runDetachedForTest(std::move(task)); }

    bool hasLog(const QString& message) const
    {
        for (const RecordedLog& log : logs) {
            if (log.message == message)
                return true;
        }
        return false;
    }

    bool mounted = true;
    QList<RecordedLog> logs;
    QList<SshKey> keys;
    QMap<QString, QString> known;
    int knownHostsSaves = 0;
    QMap<QString, QString> secrets; // encrypted value -> clear text
    std::optional<QString> tunnelBlock;
    int workspaceShown = 0;
    QWidget window;

private:
    NativeLib& m_lib;
    int m_sequence = 0;
};

// The whole text of a terminal: scrollback and screen.
inline QString terminalText(const Terminal& terminal)
{
    const std::int64_t last = terminal.screenTopLine() + terminal.rows() - 1;
    return terminal.text({terminal.firstLine(), 0}, {last, terminal.columns() - 1});
}

// The open confirmation dialog (the host-key prompt), if any.
inline ConfirmDialog* openConfirmDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<ConfirmDialog*>(w); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace velkor::test
