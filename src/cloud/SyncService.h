#pragma once

#include <QList>
#include <qcorotask.h>

#include "cloud/AccountBackend.h"
#include "cloud/BackendClient.h"
#include "cloud/SyncStatusStore.h"
#include "core/Result.h"
#include "core/logs/LogEntry.h"
#include "core/logs/LogStore.h"
#include "core/model/SshKey.h"
#include "core/model/VaultHost.h"
#include "core/storage/HostStore.h"
#include "core/storage/SettingsStore.h"
#include "core/storage/SshKeyStore.h"

namespace velkor {

class Clock;
class NativeLib;

struct SyncCounts
{
    int pushedHosts = 0;
    int pushedKeys = 0;
    int pulledHosts = 0;
    int pulledKeys = 0;
};

// One sync run: push every local host and key in its stored form (a secret only when it is empty
// or encrypted), upload the log entries not uploaded yet, pull the account's hosts and keys, merge
// with the local copy winning, save, and record the bookkeeping. Holds only stateless stores.
class SyncService
{
public:
    SyncService(PreferencesStore& preferences, SecureStore& secureStore, NativeLib& native, Clock& clock);

    // Fails with the first error a step does not catch; an Auth error means the token was refused.
    QCoro::Task<Result<SyncCounts>> run() const;

    // The pieces of a run, for the tests.
    static QString hostStatement(const VaultHost& host);
    static QString keyStatement(const SshKey& key);
    static Result<VaultHost> hostFromRow(const BackendJson& row);
    static SshKey keyFromRow(const BackendJson& row);
    // The pushed id of a pulled record id: after the table and its colon, without the quoting.
    static QString recordKey(const QString& recordId);
    static QList<VaultHost> mergeHostsById(const QList<VaultHost>& local, const QList<VaultHost>& pulled);
    static QList<SshKey> mergeSshKeysById(const QList<SshKey>& local, const QList<SshKey>& pulled);

private:
    QCoro::Task<Result<void>> pushClientLogs(BackendClient client, QString token, QList<LogEntry> entries,
                                             QStringList secrets) const;

    PreferencesStore& m_preferences;
    SettingsStore m_settings;
    AccountBackend m_account;
    HostStore m_hosts;
    SshKeyStore m_keys;
    LogStore m_logs;
    SyncStatusStore m_status;
    Clock& m_clock;
};

} // namespace velkor
