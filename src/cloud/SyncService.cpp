/*
 * Runs one sync between the local vault and the account's backend, as coroutines over the
 * settings, account, host, key, log and status stores. The run reads the local lists and the base
 * of the last sync, pulls the backend's records, has SyncRecords plan what each side gets, pushes,
 * uploads new log entries, and only then writes the merged lists and the new base. That order
 * matters: the plan needs both pulls, and an error before the local saves leaves the stored lists
 * and base as they were. A failed pull, push or local save ends the run with its error, while
 * publishing the sharing key and recording the run on the backend are best effort.
 */
#include "cloud/SyncService.h"

#include "cloud/SurrealText.h"
#include "core/Clock.h"
#include "core/storage/VaultCrypto.h"

namespace velkor {

namespace {

// The signed-in user's record id from the answer to "RETURN $auth;".
QString signedInRecord(const SqlReply& reply)
{
    // The emptiness test must come before front(), which is undefined on an empty JSON array. A
    // reply such as [{"result": "user:abc"}] gives "user:abc"; any other shape gives an empty
    // string, which the run treats as an error.
    if (!reply.json || !reply.json->is_array() || reply.json->empty() || !reply.json->front().is_object())
        return {};
    const auto result = reply.json->front().find("result");
    // A null result, as when the token names no user, is not a string either and ends up as the
    // empty owner.
    if (result == reply.json->front().end() || !result->is_string())
        return {};
    return QString::fromStdString(result->get<std::string>());
}

} // namespace

// The host and key stores are built from m_settings, so the class has to declare m_settings before
// them: members are initialised in declaration order, whatever the order of this list.
SyncService::SyncService(PreferencesStore& preferences, SecureStore& secureStore, NativeLib& native,
                         Clock& clock)
    : m_preferences(preferences), m_settings(preferences, secureStore),
      m_account(AccountStore(preferences, secureStore), SharingKeyStore(secureStore, native)),
      m_hosts(preferences, m_settings), m_keys(preferences, m_settings), m_logs(preferences),
      m_status(preferences), m_clock(clock)
{}

// Sends the entries newer than the stored watermark in one batch and moves the watermark once each
// of them has come back as a row. The arguments are taken by value so that they live in the
// coroutine's frame across its suspensions.
QCoro::Task<Result<void>> SyncService::pushClientLogs(BackendClient client, QString token,
                                                      QList<LogEntry> entries, QStringList secrets) const
{
    if (entries.isEmpty())
        co_return Result<void>();
    const SyncStatusStore status = m_status;
    Result<std::optional<qint64>> watermark = co_await status.loadLogWatermark();
    if (!watermark)
        co_return watermark.error();
    // Without a watermark nothing was uploaded yet and all entries go. With one, only strictly
    // newer entries do: at a watermark of 1000, an entry stamped 1000 is skipped and one stamped
    // 1001 is sent.
    QList<LogEntry> fresh;
    for (const LogEntry& e : std::as_const(entries)) {
        if (!*watermark || e.timestampMs() > **watermark)
            fresh.append(e);
    }
    if (fresh.isEmpty())
        co_return Result<void>();
    QStringList statements;
    qint64 newest = 0;
    for (const LogEntry& e : std::as_const(fresh)) {
        const QString id = surrealString(e.id());
        // Matching on owner and log_id makes a repeated upload update the existing row instead of
        // adding a second one, so a batch can be sent again after a failure. The message is
        // redacted before it is quoted, so the secrets are compared with the raw text.
        statements.append(QStringLiteral("UPSERT client_log SET owner = $auth, log_id = ") + id +
                          QStringLiteral(", timestamp_ms = ") + QString::number(e.timestampMs()) +
                          QStringLiteral(", level = ") + surrealString(enumName(e.level())) +
                          QStringLiteral(", kind = ") + surrealString(enumName(e.kind())) +
                          QStringLiteral(", message = ") +
                          surrealString(redactSecrets(e.message(), secrets)) +
                          QStringLiteral(", uploaded_at = time::now() WHERE owner = $auth AND log_id = ") +
                          id + QLatin1Char(';'));
        newest = std::max(newest, e.timestampMs());
    }
    QCoro::Task<Result<SqlReply>> sending = client.sql(statements.join(QLatin1Char('\n')), token);
    Result<SqlReply> sent = co_await std::move(sending);
    if (!sent)
        co_return sent.error();
    // There is one statement per entry, in the same order, so the reply's index i belongs to
    // fresh[i]. A missing row returns before the watermark is saved; otherwise that entry would
    // fall below the watermark and not be sent again.
    for (qsizetype i = 0; i < fresh.size(); ++i) {
        if (SyncRecords::statementRows(*sent, i).isEmpty())
            co_return makeError(
                ErrorKind::Protocol,
                QStringLiteral("The backend kept no record of a log entry; the sync stopped."));
    }
    // The highest timestamp is stored, not the last one, so the entries need not be sorted. A
    // batch without a positive timestamp leaves the watermark as it is.
    if (newest > 0) {
        QCoro::Task<Result<void>> saving = status.saveLogWatermark(newest);
        co_return co_await std::move(saving);
    }
    co_return Result<void>();
}

// Each step returns early on an error it cannot go on from, so the order of the steps decides what
// a broken-off run leaves behind. Members are read again after suspensions, so this object has to
// outlive the returned task.
QCoro::Task<Result<SyncCounts>> SyncService::run(SyncApproval approve) const
{
    const SettingsStore settings = m_settings;
    Result<std::optional<QString>> endpoint = co_await settings.loadBackendEndpoint();
    if (!endpoint)
        co_return endpoint.error();
    Result<int> days = co_await settings.loadJwtSessionDays();
    if (!days)
        co_return days.error();
    // An endpoint that was never set is no error here; it reaches the client as an empty string.
    const BackendClient client = BackendClient::fromSettings(endpoint->value_or(QString()), *days);

    const AccountBackend account = m_account;
    QCoro::Task<Result<std::optional<AccountSession>>> loading = account.store().load();
    Result<std::optional<AccountSession>> session = co_await std::move(loading);
    if (!session)
        co_return session.error();
    if (!*session)
        // In the text form of a plain error, as the page records and shows it.
        co_return makeError(
            ErrorKind::State,
            QStringLiteral("You are not signed in: sign in under Settings \u203a General, then sync again."));
    // The refresh gives back a session and not a Result, so it cannot end the run itself; a token
    // the backend rejects shows up at the first checked request. The tokens from before the
    // refresh are kept too, as both pairs are cut out of the uploaded logs.
    QCoro::Task<AccountSession> refreshing = account.refreshAccessToken(client, **session);
    const AccountSession current = co_await std::move(refreshing);
    const QString token = current.accessToken;

    // The sharing key never fails a run.
    QCoro::Task<Result<SharingKeyPair>> making = account.sharingKeys().getOrCreateSharingKeyPair();
    Result<SharingKeyPair> pair = co_await std::move(making);
    if (pair) {
        // Only the recipient part of the pair is sent. The identity part goes no further than the
        // list of strings to redact from the logs.
        QCoro::Task<Result<SqlReply>> publishing =
            client.sql(QStringLiteral("UPDATE $auth SET share_pubkey = ") + surrealString(pair->recipient) +
                           QLatin1Char(';'),
                       token);
        (void)co_await std::move(publishing);
    }

    const HostStore hostStore = m_hosts;
    const SshKeyStore keyStore = m_keys;
    const LogStore logStore = m_logs;
    const SyncStatusStore status = m_status;
    // The lists are loaded with their secrets as stored, so a password may still be sealed here;
    // the check for sealed values before the push depends on that.
    Result<QList<VaultHost>> hosts = co_await hostStore.loadHostsRaw();
    if (!hosts)
        co_return hosts.error();
    Result<QList<SshKey>> keys = co_await keyStore.loadKeysRaw();
    if (!keys)
        co_return keys.error();
    Result<QList<LogEntry>> entries = co_await logStore.loadLogs();
    if (!entries)
        co_return entries.error();
    Result<SyncBaseMap> hostBase = co_await status.loadHostBase();
    if (!hostBase)
        co_return hostBase.error();
    Result<SyncBaseMap> keyBase = co_await status.loadKeyBase();
    if (!keyBase)
        co_return keyBase.error();
    // This one timestamp serves the whole run: it makes the ids of conflict copies in both plans
    // and is the sync time stored for the items and for the run.
    const qint64 startedAt = m_clock.nowMs();

    // Whose records these are: rows of anyone else are refused whatever the server's filter did.
    QCoro::Task<Result<SqlReply>> asking = client.sql(QStringLiteral("RETURN $auth;"), token);
    Result<SqlReply> me = co_await std::move(asking);
    if (!me)
        co_return me.error();
    const QString owner = signedInRecord(*me);
    // Without an owner the pulled rows could not be checked against the account, so the run stops
    // before it pulls or pushes any record.
    if (owner.isEmpty())
        co_return makeError(
            ErrorKind::Protocol,
            QStringLiteral("The backend did not say which account is signed in; the sync stopped."));

    // The pull comes first: what changed where since the last run decides what is pushed. Deleted
    // records come too, so that a deletion reaches this machine.
    QCoro::Task<Result<SqlReply>> pullingHosts = client.sql(
        QStringLiteral("SELECT *, record::id(id) AS record_key FROM host WHERE owner = $auth;"), token);
    Result<SqlReply> hostRows = co_await std::move(pullingHosts);
    // A failed read must not pass for an empty pull, because the plan would then take every record
    // as absent from the backend.
    if (!hostRows)
        co_return hostRows.error();
    // Single bad rows are refused and the run goes on without them, but a reply that is no list of
    // rows or exceeds the record limit ends it.
    Result<PulledRecords<VaultHost>> pulledHostRecords = SyncRecords::pulledHosts(*hostRows, owner);
    if (!pulledHostRecords)
        co_return pulledHostRecords.error();
    QCoro::Task<Result<SqlReply>> pullingKeys = client.sql(
        QStringLiteral("SELECT *, record::id(id) AS record_key FROM ssh_key WHERE owner = $auth;"), token);
    Result<SqlReply> keyRows = co_await std::move(pullingKeys);
    if (!keyRows)
        co_return keyRows.error();
    Result<PulledRecords<SshKey>> pulledKeyRecords = SyncRecords::pulledKeys(*keyRows, owner);
    if (!pulledKeyRecords)
        co_return pulledKeyRecords.error();
    const QStringList refused = pulledHostRecords->refused + pulledKeyRecords->refused;

    // Suppose the base holds digest A and time T1. A local digest B with a record still at T1
    // means the change was made here and is pushed; a local digest A with a record at T2 means it
    // was made there and is taken.
    SyncPlan<VaultHost> hostPlan =
        SyncRecords::planHosts(*hosts, pulledHostRecords->records, *hostBase, startedAt);
    SyncPlan<SshKey> keyPlan = SyncRecords::planKeys(*keys, pulledKeyRecords->records, *keyBase, startedAt);
    // A change that would lower a host's transport security is the user's to take.
    for (const HeldChange<VaultHost>& held : QList<HeldChange<VaultHost>>(hostPlan.held)) {
        bool take = false;
        // With no approval callback, nobody can say yes, so the change is refused and the local
        // copy is kept.
        if (approve) {
            QCoro::Task<bool> answering = approve(held);
            take = co_await std::move(answering);
        }
        SyncRecords::resolveHeld(hostPlan, held, take);
    }

    // Secrets sealed under this machine's own vault key (no master key set) stay here, as plain ones
    // did before they were sealed: no other machine could open them.
    QSet<QString> deviceOnly;
    {
        QStringList sealed;
        for (const VaultHost& h : std::as_const(hostPlan.push))
            if (VaultCrypto::isEncryptedSecret(h.password()))
                sealed.append(h.password());
        for (const SshKey& k : std::as_const(keyPlan.push)) {
            if (VaultCrypto::isEncryptedSecret(k.privateKeyPem()))
                sealed.append(k.privateKeyPem());
            if (VaultCrypto::isEncryptedSecret(k.passphrase()))
                sealed.append(k.passphrase());
        }
        const SettingsStore settings = m_settings;
        Result<std::optional<QString>> vaultKey = co_await settings.readVaultKey();
        // Being sealed does not tell which key did it, so each value is tried with this machine's
        // vault key. If of two values a and b only a opens, a is left out of the statements, while
        // b, sealed under another key, still travels with its item.
        if (!sealed.isEmpty() && vaultKey && vaultKey->has_value()) {
            QStringList keys;
            keys.append(**vaultKey);
            const QList<std::optional<QString>> opened = co_await VaultCrypto::decryptSecrets(keys, sealed);
            for (qsizetype i = 0; i < sealed.size(); ++i)
                if (opened.value(i))
                    deviceOnly.insert(sealed[i]);
        }
    }

    QStringList unsaved;
    int pushedHosts = 0;
    int pushedKeys = 0;
    // Pushes come first in the batch and deletions after them, so the reply's index i matches
    // push[i]. Putting deletions in front would shift the rows and credit them to the wrong hosts.
    if (!hostPlan.push.isEmpty() || !hostPlan.deletions.isEmpty()) {
        QStringList statements;
        for (const VaultHost& h : std::as_const(hostPlan.push))
            statements.append(SyncRecords::hostStatement(h, deviceOnly));
        for (const QString& id : std::as_const(hostPlan.deletions))
            statements.append(SyncRecords::deletionStatement(QStringLiteral("host"), id));
        QCoro::Task<Result<SqlReply>> pushing = client.sql(statements.join(QLatin1Char('\n')), token);
        Result<SqlReply> pushed = co_await std::move(pushing);
        if (!pushed)
            co_return pushed.error();
        for (qsizetype i = 0; i < hostPlan.push.size(); ++i) {
            const QList<BackendJson> written = SyncRecords::statementRows(*pushed, i);
            const VaultHost& h = hostPlan.push[i];
            if (written.isEmpty()) {
                // Kept out of the base, so the next run sends it again; the others go on.
                unsaved.append(QStringLiteral("Host \"") + h.title() +
                               QStringLiteral("\" was not saved on the "
                                              "backend; it stays here and "
                                              "is sent again next time."));
                continue;
            }
            ++pushedHosts;
            // The time stored is the backend's own from the written row, not this machine's clock.
            // The next pull reads that same value if nobody changed the record, and so sees it as
            // unchanged.
            hostPlan.base.insert(
                h.id(), SyncBase{SyncRecords::contentHash(h), rowText(written.first(), "updated_at")});
        }
        // Reached only when the batch call returned without error. After a failed call the stored
        // base still has the id, so the next run finds the item missing here and plans the
        // deletion again.
        for (const QString& id : std::as_const(hostPlan.deletions))
            hostPlan.base.remove(id);
    }
    // Keys go in a batch of their own with the same layout, pushes before deletions. If it fails,
    // the hosts are already on the backend, but their new base entries existed only in memory and
    // the base of the last run stays in force.
    if (!keyPlan.push.isEmpty() || !keyPlan.deletions.isEmpty()) {
        QStringList statements;
        for (const SshKey& k : std::as_const(keyPlan.push))
            statements.append(SyncRecords::keyStatement(k, deviceOnly));
        for (const QString& id : std::as_const(keyPlan.deletions))
            statements.append(SyncRecords::deletionStatement(QStringLiteral("ssh_key"), id));
        QCoro::Task<Result<SqlReply>> pushing = client.sql(statements.join(QLatin1Char('\n')), token);
        Result<SqlReply> pushed = co_await std::move(pushing);
        if (!pushed)
            co_return pushed.error();
        for (qsizetype i = 0; i < keyPlan.push.size(); ++i) {
            const QList<BackendJson> written = SyncRecords::statementRows(*pushed, i);
            const SshKey& k = keyPlan.push[i];
            if (written.isEmpty()) {
                unsaved.append(
                    QStringLiteral("SSH key \"") + k.name() +
                    QStringLiteral("\" was not saved on the backend; it stays here and is sent again "
                                   "next time."));
                continue;
            }
            ++pushedKeys;
            keyPlan.base.insert(
                k.id(), SyncBase{SyncRecords::contentHash(k), rowText(written.first(), "updated_at")});
        }
        for (const QString& id : std::as_const(keyPlan.deletions))
            keyPlan.base.remove(id);
    }
    // Log entries carry no secret by design; the ones this run holds are cut out all the same.
    QStringList secrets{token, current.refreshToken, (*session)->accessToken, (*session)->refreshToken};
    // The pair is missing when making or loading it failed, and then there is no identity to
    // redact.
    if (pair)
        secrets.append(pair->identity);
    QCoro::Task<Result<void>> uploading = pushClientLogs(client, token, *entries, secrets);
    Result<void> uploaded = co_await std::move(uploading);
    if (!uploaded)
        co_return uploaded.error();

    // From here on the local state changes. The lists are saved before the bases, because an id in
    // the base without a local item reads as deleted here: if a newly pulled host entered the base
    // and saving the list then failed, the next run would delete it on the backend.
    Result<void> saved = co_await hostStore.saveHosts(hostPlan.merged);
    if (!saved)
        co_return saved.error();
    saved = co_await keyStore.saveKeys(keyPlan.merged);
    if (!saved)
        co_return saved.error();
    QStringList hostIds, keyIds;
    for (const VaultHost& h : std::as_const(hostPlan.merged))
        hostIds.append(h.id());
    for (const SshKey& k : std::as_const(keyPlan.merged))
        keyIds.append(k.id());
    saved = co_await status.markHostsSynced(hostIds, startedAt);
    if (!saved)
        co_return saved.error();
    saved = co_await status.markKeysSynced(keyIds, startedAt);
    if (!saved)
        co_return saved.error();
    saved = co_await status.saveBases(hostPlan.base, keyPlan.base);
    if (!saved)
        co_return saved.error();
    // One list holds all that the user should hear of: the notices of both plans, the items the
    // backend did not save, and the rows refused in the pull.
    saved = co_await status.saveConflicts(hostPlan.notices + keyPlan.notices + unsaved + refused);
    if (!saved)
        co_return saved.error();
    // Set last, so a failure in one of the saves above leaves the previous sync time standing.
    saved = co_await status.markSynced(startedAt);
    if (!saved)
        co_return saved.error();

    // The record of the run never fails it.
    QCoro::Task<Result<SqlReply>> recording = client.sql(
        QStringLiteral("UPSERT sync_state SET user = $auth, endpoint = ") +
            surrealString(client.baseUri().toString()) +
            QStringLiteral(
                ", last_sync_at = time::now(), last_push_at = time::now(), last_pull_at = time::now(), "
                "last_error = \"\" WHERE user = $auth;"),
        token);
    (void)co_await std::move(recording);

    // The pushed counts leave out items the backend returned no row for, and the pulled counts
    // leave out deleted records. The messages cover refused rows and unsaved items; the plans'
    // notices are found only in the stored conflicts.
    co_return SyncCounts{pushedHosts, pushedKeys, hostPlan.pulled, keyPlan.pulled, refused + unsaved};
}

} // namespace velkor
