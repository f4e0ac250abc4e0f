#include "cloud/SyncService.h"

#include "cloud/SurrealText.h"
#include "core/Clock.h"
#include "core/storage/VaultCrypto.h"

namespace velkor {

namespace {

// A secret leaves the machine only empty or sealed.
bool mayLeave(const QString& secret)
{
    return secret.isEmpty() || secret.startsWith(QStringLiteral("velkor-enc-v1|"));
}

QString keyOf(const QString& id, const QString& table)
{
    QString key = id.trimmed();
    const QString prefix = table + QLatin1Char(':');
    if (key.startsWith(prefix))
        key = key.mid(prefix.size());
    return key;
}

QString bool_(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString textOf(const BackendJson& row, const char* field)
{
    return rowText(row, field);
}

Result<bool> flagOf(const BackendJson& row, const char* field)
{
    const auto it = row.find(field);
    if (it == row.end() || it->is_null())
        return false;
    if (!it->is_boolean())
        return makeError(ErrorKind::Format,
                         QStringLiteral("A pulled host's %1 is not a boolean.").arg(QLatin1String(field)));
    return it->get<bool>();
}

QList<BackendJson> selectOwned(const QList<BackendJson>& rows)
{
    QList<BackendJson> objects;
    for (const BackendJson& r : rows) {
        if (r.is_object())
            objects.append(r);
    }
    return objects;
}

template<typename T> QList<T> mergeById(const QList<T>& local, const QList<T>& pulled)
{
    QList<T> merged;
    QHash<QString, qsizetype> at;
    for (const T& item : local) {
        const auto found = at.constFind(item.id());
        if (found != at.cend()) {
            merged[*found] = item;
        } else {
            at.insert(item.id(), merged.size());
            merged.append(item);
        }
    }
    for (const T& item : pulled) {
        if (!at.contains(item.id())) {
            at.insert(item.id(), merged.size());
            merged.append(item);
        }
    }
    return merged;
}

} // namespace

SyncService::SyncService(PreferencesStore& preferences, SecureStore& secureStore, NativeLib& native,
                         Clock& clock)
    : m_preferences(preferences), m_settings(preferences, secureStore),
      m_account(AccountStore(preferences, secureStore), SharingKeyStore(secureStore, native)),
      m_hosts(preferences, m_settings), m_keys(preferences, m_settings), m_logs(preferences),
      m_status(preferences), m_clock(clock)
{}

QString SyncService::recordKey(const QString& recordId)
{
    const qsizetype colon = recordId.indexOf(QLatin1Char(':'));
    QString key = colon < 0 ? recordId : recordId.mid(colon + 1);
    const auto unquote = [&key](QChar open, QChar close) {
        if (key.size() >= 2 && key.startsWith(open) && key.endsWith(close)) {
            const QString inner = key.mid(1, key.size() - 2);
            QString plain;
            for (qsizetype i = 0; i < inner.size(); ++i) {
                if (inner.at(i) == QLatin1Char('\\') && i + 1 < inner.size())
                    ++i;
                plain += inner.at(i);
            }
            key = plain;
        }
    };
    unquote(QChar(0x27E8), QChar(0x27E9));
    unquote(QLatin1Char('`'), QLatin1Char('`'));
    return key;
}

QString SyncService::hostStatement(const VaultHost& host)
{
    QStringList tags;
    for (const HostTag& tag : host.tags())
        tags.append(QStringLiteral("{ name: ") + surrealString(tag.name()) +
                    QStringLiteral(", colorValue: ") + QString::number(tag.colorValue()) +
                    QStringLiteral(" }"));
    QString s = QStringLiteral("UPSERT ") +
                surrealRecord(QStringLiteral("host"), keyOf(host.id(), QStringLiteral("host"))) +
                QStringLiteral(" SET owner = $auth, team = NONE, kind = ") +
                surrealString(enumName(host.kind())) + QStringLiteral(", title = ") +
                surrealString(host.title()) + QStringLiteral(", subtitle = ") +
                surrealString(host.subtitle()) + QStringLiteral(", host = ") + surrealString(host.host()) +
                QStringLiteral(", port = ") + QString::number(host.port()) + QStringLiteral(", username = ") +
                surrealString(host.username()) + QStringLiteral(", tags = [") +
                tags.join(QStringLiteral(", ")) + QStringLiteral("], ssh_key_id = ") +
                (host.sshKeyId() ? surrealString(*host.sshKeyId()) : QStringLiteral("NONE"));
    if (mayLeave(host.password()))
        s += QStringLiteral(", password_enc = ") + surrealString(host.password());
    s += QStringLiteral(", ftp_use_explicit_tls = ") + bool_(host.ftpUseExplicitTls()) +
         QStringLiteral(", ftp_allow_insecure_tls = ") + bool_(host.ftpAllowInsecureTls()) +
         QStringLiteral(", ftp_data_mode = ") + surrealString(enumName(host.ftpDataMode())) +
         QStringLiteral(", ftp_passive_nat_workaround = ") + bool_(host.ftpPassiveNatWorkaround()) +
         QStringLiteral(", ftp_tls_domain = ") + surrealString(host.ftpTlsDomain()) +
         QStringLiteral(", deleted = false, updated_at = time::now();");
    return s;
}

QString SyncService::keyStatement(const SshKey& key)
{
    QString s = QStringLiteral("UPSERT ") +
                surrealRecord(QStringLiteral("ssh_key"), keyOf(key.id(), QStringLiteral("ssh_key"))) +
                QStringLiteral(" SET owner = $auth, team = NONE, name = ") + surrealString(key.name());
    if (mayLeave(key.privateKeyPem()))
        s += QStringLiteral(", private_key_pem_enc = ") + surrealString(key.privateKeyPem());
    if (mayLeave(key.passphrase()))
        s += QStringLiteral(", passphrase_enc = ") + surrealString(key.passphrase());
    s += QStringLiteral(", public_key_openssh = ") + surrealString(key.publicKeyOpenSsh()) +
         QStringLiteral(", deleted = false, updated_at = time::now();");
    return s;
}

Result<VaultHost> SyncService::hostFromRow(const BackendJson& row)
{
    const auto idValue = row.find("id");
    VaultHost::Fields f;
    f.id = recordKey(surrealRecordId(idValue == row.end() ? nullptr : &*idValue));
    f.kind = parseConnectionKind(textOf(row, "kind"));
    f.os = parseHostOs(textOf(row, "os"));
    const auto tags = row.find("tags");
    if (tags != row.end() && tags->is_array()) {
        for (const BackendJson& t : *tags) {
            if (t.is_string()) {
                f.tags.append(HostTag(QString::fromStdString(t.get<std::string>())));
            } else if (t.is_object()) {
                Result<HostTag> tag = HostTag::fromJson(t);
                if (tag)
                    f.tags.append(std::move(tag).value());
            }
        }
    }
    const auto port = row.find("port");
    std::optional<qint64> portValue;
    if (port != row.end() && port->is_number_integer())
        portValue = port->get<qint64>();
    else if (bool ok = false; port != row.end()) {
        const qint64 n = textOf(row, "port").trimmed().toLongLong(&ok);
        if (ok)
            portValue = n;
    }
    f.port = portValue.value_or(defaultPort(f.kind));
    const QString keyId = textOf(row, "ssh_key_id");
    if (!keyId.trimmed().isEmpty())
        f.sshKeyId = keyId;
    f.ftpDataMode = parseFtpDataMode(textOf(row, "ftp_data_mode"));
    f.title = textOf(row, "title");
    f.subtitle = textOf(row, "subtitle");
    f.host = textOf(row, "host");
    f.username = textOf(row, "username");
    f.ftpTlsDomain = textOf(row, "ftp_tls_domain");
    f.password = textOf(row, "password_enc");
    for (auto [field, target] : {std::pair{"ftp_use_explicit_tls", &f.ftpUseExplicitTls},
                                 std::pair{"ftp_allow_insecure_tls", &f.ftpAllowInsecureTls},
                                 std::pair{"ftp_passive_nat_workaround", &f.ftpPassiveNatWorkaround}}) {
        const Result<bool> flag = flagOf(row, field);
        if (!flag)
            return flag.error();
        *target = flag.value();
    }
    return VaultHost(std::move(f));
}

SshKey SyncService::keyFromRow(const BackendJson& row)
{
    const auto idValue = row.find("id");
    return SshKey(SshKey::Fields{.id = recordKey(surrealRecordId(idValue == row.end() ? nullptr : &*idValue)),
                                 .name = textOf(row, "name"),
                                 .privateKeyPem = textOf(row, "private_key_pem_enc"),
                                 .passphrase = textOf(row, "passphrase_enc"),
                                 .publicKeyOpenSsh = textOf(row, "public_key_openssh")});
}

QList<VaultHost> SyncService::mergeHostsById(const QList<VaultHost>& local, const QList<VaultHost>& pulled)
{
    return mergeById(local, pulled);
}

QList<SshKey> SyncService::mergeSshKeysById(const QList<SshKey>& local, const QList<SshKey>& pulled)
{
    return mergeById(local, pulled);
}

QCoro::Task<Result<void>> SyncService::pushClientLogs(BackendClient client, QString token,
                                                      QList<LogEntry> entries, QStringList secrets) const
{
    if (entries.isEmpty())
        co_return Result<void>();
    const SyncStatusStore status = m_status;
    Result<std::optional<qint64>> watermark = co_await status.loadLogWatermark();
    if (!watermark)
        co_return watermark.error();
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
    if (newest > 0) {
        QCoro::Task<Result<void>> saving = status.saveLogWatermark(newest);
        co_return co_await std::move(saving);
    }
    co_return Result<void>();
}

QCoro::Task<Result<SyncCounts>> SyncService::run() const
{
    const SettingsStore settings = m_settings;
    Result<std::optional<QString>> endpoint = co_await settings.loadBackendEndpoint();
    if (!endpoint)
        co_return endpoint.error();
    Result<int> days = co_await settings.loadJwtSessionDays();
    if (!days)
        co_return days.error();
    const BackendClient client = BackendClient::fromSettings(endpoint->value_or(QString()), *days);

    const AccountBackend account = m_account;
    QCoro::Task<Result<std::optional<AccountSession>>> loading = account.store().load();
    Result<std::optional<AccountSession>> session = co_await std::move(loading);
    if (!session)
        co_return session.error();
    if (!*session)
        co_return makeError(ErrorKind::State, QStringLiteral("Not signed in"));
    QCoro::Task<QString> refreshing = account.refreshAccessToken(client, **session);
    const QString token = co_await std::move(refreshing);

    // The sharing key never fails a run.
    QCoro::Task<Result<SharingKeyPair>> making = account.sharingKeys().getOrCreateSharingKeyPair();
    Result<SharingKeyPair> pair = co_await std::move(making);
    if (pair) {
        QCoro::Task<Result<SqlReply>> publishing =
            client.sql(QStringLiteral("UPDATE $auth SET share_pubkey = ") + surrealString(pair->recipient) +
                           QLatin1Char(';'),
                       token);
        (void)co_await std::move(publishing);
    }

    const HostStore hostStore = m_hosts;
    const SshKeyStore keyStore = m_keys;
    const LogStore logStore = m_logs;
    Result<QList<VaultHost>> hosts = co_await hostStore.loadHostsRaw();
    if (!hosts)
        co_return hosts.error();
    Result<QList<SshKey>> keys = co_await keyStore.loadKeysRaw();
    if (!keys)
        co_return keys.error();
    Result<QList<LogEntry>> entries = co_await logStore.loadLogs();
    if (!entries)
        co_return entries.error();
    const qint64 startedAt = m_clock.nowMs();

    if (!hosts->isEmpty()) {
        QStringList statements;
        for (const VaultHost& h : std::as_const(*hosts))
            statements.append(hostStatement(h));
        QCoro::Task<Result<SqlReply>> pushing = client.sql(statements.join(QLatin1Char('\n')), token);
        Result<SqlReply> pushed = co_await std::move(pushing);
        if (!pushed)
            co_return pushed.error();
    }
    if (!keys->isEmpty()) {
        QStringList statements;
        for (const SshKey& k : std::as_const(*keys))
            statements.append(keyStatement(k));
        QCoro::Task<Result<SqlReply>> pushing = client.sql(statements.join(QLatin1Char('\n')), token);
        Result<SqlReply> pushed = co_await std::move(pushing);
        if (!pushed)
            co_return pushed.error();
    }
    // Log entries carry no secret by design; the ones this run holds are cut out all the same.
    QStringList secrets{token, (*session)->accessToken, (*session)->refreshToken};
    if (pair)
        secrets.append(pair->identity);
    QCoro::Task<Result<void>> uploading = pushClientLogs(client, token, *entries, secrets);
    Result<void> uploaded = co_await std::move(uploading);
    if (!uploaded)
        co_return uploaded.error();

    QCoro::Task<Result<SqlReply>> pullingHosts =
        client.sql(QStringLiteral("SELECT * FROM host WHERE owner = $auth AND deleted = false;"), token);
    Result<SqlReply> hostRows = co_await std::move(pullingHosts);
    if (!hostRows)
        co_return hostRows.error();
    QList<VaultHost> pulledHosts;
    for (const BackendJson& row : selectOwned(surrealResultRows(*hostRows))) {
        Result<VaultHost> host = hostFromRow(row);
        if (!host)
            co_return host.error();
        pulledHosts.append(std::move(host).value());
    }
    QCoro::Task<Result<SqlReply>> pullingKeys =
        client.sql(QStringLiteral("SELECT * FROM ssh_key WHERE owner = $auth AND deleted = false;"), token);
    Result<SqlReply> keyRows = co_await std::move(pullingKeys);
    if (!keyRows)
        co_return keyRows.error();
    QList<SshKey> pulledKeys;
    for (const BackendJson& row : selectOwned(surrealResultRows(*keyRows)))
        pulledKeys.append(keyFromRow(row));

    const QList<VaultHost> mergedHosts = mergeHostsById(*hosts, pulledHosts);
    const QList<SshKey> mergedKeys = mergeSshKeysById(*keys, pulledKeys);
    Result<void> saved = co_await hostStore.saveHosts(mergedHosts);
    if (!saved)
        co_return saved.error();
    saved = co_await keyStore.saveKeys(mergedKeys);
    if (!saved)
        co_return saved.error();
    QStringList hostIds, keyIds;
    for (const VaultHost& h : mergedHosts)
        hostIds.append(h.id());
    for (const SshKey& k : mergedKeys)
        keyIds.append(k.id());
    const SyncStatusStore status = m_status;
    saved = co_await status.markHostsSynced(hostIds, startedAt);
    if (!saved)
        co_return saved.error();
    saved = co_await status.markKeysSynced(keyIds, startedAt);
    if (!saved)
        co_return saved.error();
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

    co_return SyncCounts{int(hosts->size()), int(keys->size()), int(pulledHosts.size()),
                         int(pulledKeys.size())};
}

} // namespace velkor
