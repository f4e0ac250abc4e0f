#pragma once

#include <functional>

#include <QList>
#include <QStringList>
#include <qcorotask.h>

#include "cloud/AccountBackend.h"
#include "cloud/BackendClient.h"
#include "cloud/SyncRecords.h"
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
    int pushedHosts = 0; // records the backend kept
    int pushedKeys = 0;
    int pulledHosts = 0;
    int pulledKeys = 0;
    // Pulled rows refused and items the backend did not keep (among the notices too), for the log.
    QStringList problems{};
};

// Asks the user whether to take a pulled change that would make a host connect less securely;
// false keeps the local copy.
using SyncApproval = std::function<QCoro::Task<bool>(const HeldChange<VaultHost>&)>;

// One sync run: pull the account's hosts and keys, decide per item which side changed since the
// last run (above), push the local changes and deletions, upload the log entries not uploaded yet,
// save the merged lists and the bookkeeping. Every write must return its record, or the run fails.
// Records are keyed by owner and id. Holds only stateless stores.
class SyncService
{
public:
    SyncService(PreferencesStore& preferences, SecureStore& secureStore, NativeLib& native, Clock& clock);

    // Fails with the first error a step does not catch; an Auth error means the token was refused.
    QCoro::Task<Result<SyncCounts>> run(SyncApproval approve = {}) const;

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
