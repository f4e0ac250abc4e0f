#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QWidget>
#include <qcorotask.h>

#include "cloud/SyncService.h"
#include "cloud/SyncStatusStore.h"
#include "core/logs/LogLevel.h"
#include "core/model/SshKey.h"
#include "core/model/VaultHost.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velkor {

// The Sync section: when the last run was and how it failed, "Sync now", and each host and key
// with the time it was last synced. It is the only place that starts a run.
class SyncPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SyncPage)

public:
    struct Hooks
    {
        // Runs a sync that asks through the given question before it takes a less secure change.
        std::function<QCoro::Task<Result<SyncCounts>>(SyncApproval)> run;
        std::function<QCoro::Task<void>()> onSessionExpired;
        std::function<void(LogLevel, QString)> onLog;
    };

    SyncPage(Hooks hooks, SyncStatusStore status, QWidget* parent = nullptr);

    // The home state's lists, shown as they are.
    void setItems(QList<VaultHost> hosts, QList<SshKey> keys);
    QCoro::Task<void> reloadStatus();
    QCoro::Task<void> syncNow();

    bool syncing() const { return m_syncing; }
    QPushButton* syncButton() const { return m_syncButton; }
    QLabel* lastSyncLine() const { return m_lastSync; }
    QLabel* errorLine() const { return m_error; }
    // What the last successful run said of items changed on both sides or deleted on one.
    QLabel* conflictLines() const { return m_conflicts; }
    // Title, detail and synced line of each row shown, hosts then keys ("Nothing here yet." alone
    // for an empty list).
    QStringList rowTexts() const;

    // "2025-03-07 14:05:09.123" in local time.
    static QString formatTime(qint64 ms);
    // The question before a less secure pulled change is taken (the page's answer to a run).
    static QString securityQuestion(const HeldChange<VaultHost>& held);

private:
    void render();
    void fillList(QVBoxLayout* list,
                  const QList<std::tuple<QString, QString, std::optional<SyncItemStatus>>>& rows);

    Hooks m_hooks;
    SyncStatusStore m_status;
    bool m_syncing = false;
    std::optional<qint64> m_lastSyncAtMs;
    std::optional<QString> m_lastError;
    SyncStatusMap m_hostStatus;
    SyncStatusMap m_keyStatus;
    QStringList m_conflictNotices;
    QList<VaultHost> m_hosts;
    QList<SshKey> m_keys;

    QLabel* m_lastSync = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_conflicts = nullptr;
    QPushButton* m_syncButton = nullptr;
    QVBoxLayout* m_hostList = nullptr;
    QVBoxLayout* m_keyList = nullptr;
};

} // namespace velkor
