// Load and save of a 10,000-host vault, with and without a master key, and a master key change
// over 1,000 secrets. Per item: items_per_second; memory: peak_rss_MB (the process's peak so
// far, so run one benchmark per process with --benchmark_filter for a figure of its own).
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "core/logs/LogStore.h"
#include "core/storage/HostStore.h"
#include "core/storage/MasterKeyChange.h"
#include "core/storage/SettingsStore.h"
#include "core/storage/SshKeyStore.h"
#include "core/storage/StorageKeys.h"
#include "core/storage/VaultCrypto.h"
#include "core/storage/VpnTunnelStore.h"
#include "platform/JsonPreferencesStore.h"
#include "platform/MemorySecureStore.h"
#include "support/TestSupport.h"

namespace velkor {
namespace {

using test::await;

constexpr int kHosts = 10000;

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

QList<VaultHost> makeHosts(int count)
{
    QList<VaultHost> hosts;
    hosts.reserve(count);
    for (int i = 0; i < count; ++i) {
        hosts.append(VaultHost({
            .id = QStringLiteral("1700000000000000-%1").arg(i),
            .groupId = QStringLiteral("group-%1").arg(i % 20),
            .title = QStringLiteral("web-server-%1.example.org").arg(i),
            .subtitle = QStringLiteral("Production, rack %1").arg(i % 40),
            .kind = i % 7 == 0 ? ConnectionKind::Rdp : ConnectionKind::Ssh,
            .os = HostOs::Debian,
            .host = QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg((i / 256) % 256).arg(i % 256),
            .port = 22,
            .username = QStringLiteral("deploy"),
            .password = QStringLiteral("correct-horse-%1").arg(i),
            .tags = {HostTag(QStringLiteral("prod"), 0xFFE53935), HostTag(QStringLiteral("web"))},
            .popularity = i % 13,
            .sshKeyId = QStringLiteral("key-%1").arg(i % 5),
            .sshPreferredKex = QStringLiteral("curve25519-sha256"),
        }));
    }
    return hosts;
}

// The hosts as a vault at rest holds them: every password sealed already (an opaque value here:
// nothing is derived), so a save re-seals nothing.
QList<VaultHost> storedHosts(int count)
{
    QList<VaultHost> hosts;
    for (const VaultHost& h : makeHosts(count))
        hosts.append(h.copyWith(
            {.password = QStringLiteral("velkor-enc-v1|c2FsdHNhbHRzYWx0c2FsdA==|bm9uY2Vub25jZW5v|Y2lwaGVy|"
                                        "dGFndGFndGFndGFndGFnMQ==")}));
    return hosts;
}

struct Vault
{
    Vault() : prefs(dir.path()) {}
    SettingsStore settings() { return SettingsStore(prefs, secure); }
    HostStore hosts() { return HostStore(prefs, settings()); }
    void setMasterKey(const QString& key) { secure.values().insert(keys::masterKeySecure(), key); }

    QTemporaryDir dir;
    JsonPreferencesStore prefs;
    MemorySecureStore secure;
};

void report(benchmark::State& state, int items)
{
    state.SetItemsProcessed(state.iterations() * items);
    state.counters["peak_rss_MB"] = peakRssMb();
}

// Without a master key the passwords are sealed under the vault key: the everyday save writes
// them back in their stored form.
void BM_SaveHosts_NoMasterKey(benchmark::State& state)
{
    Vault vault;
    const QList<VaultHost> hosts = storedHosts(kHosts);
    for (auto _ : state) {
        if (!await(vault.hosts().saveHosts(hosts)))
            state.SkipWithError("save failed");
    }
    report(state, kHosts);
}

void BM_LoadHosts_NoMasterKey(benchmark::State& state)
{
    Vault vault;
    (void)await(vault.hosts().saveHosts(storedHosts(kHosts)));
    for (auto _ : state) {
        JsonPreferencesStore fresh(vault.dir.path()); // from disk, as at start-up
        Result<QList<VaultHost>> loaded =
            await(HostStore(fresh, SettingsStore(fresh, vault.secure)).loadHosts());
        if (!loaded || loaded->size() != kHosts)
            state.SkipWithError("load failed");
    }
    report(state, kHosts);
}

// The everyday save with a key set: the passwords are stored encrypted already.
void BM_SaveHosts_MasterKey_Encrypted(benchmark::State& state)
{
    Vault vault;
    vault.setMasterKey(QStringLiteral("bench master key"));
    (void)await(vault.hosts().saveHosts(makeHosts(kHosts)));
    const QList<VaultHost> stored = await(vault.hosts().loadHostsRaw()).value();
    for (auto _ : state) {
        if (!await(vault.hosts().saveHosts(stored)))
            state.SkipWithError("save failed");
    }
    report(state, kHosts);
}

// Start-up: the hosts are loaded with their passwords still encrypted.
void BM_LoadHosts_MasterKey_Raw(benchmark::State& state)
{
    Vault vault;
    vault.setMasterKey(QStringLiteral("bench master key"));
    (void)await(vault.hosts().saveHosts(makeHosts(kHosts)));
    for (auto _ : state) {
        JsonPreferencesStore fresh(vault.dir.path());
        if (!await(HostStore(fresh, SettingsStore(fresh, vault.secure)).loadHosts()))
            state.SkipWithError("load failed");
    }
    report(state, kHosts);
}

// Every password new: 10,000 key derivations.
void BM_SaveHosts_MasterKey_EncryptAll(benchmark::State& state)
{
    Vault vault;
    vault.setMasterKey(QStringLiteral("bench master key"));
    const QList<VaultHost> hosts = makeHosts(kHosts);
    for (auto _ : state) {
        if (!await(vault.hosts().saveHosts(hosts)))
            state.SkipWithError("save failed");
    }
    report(state, kHosts);
}

// Every password opened: 10,000 key derivations.
void BM_LoadHosts_MasterKey_DecryptAll(benchmark::State& state)
{
    Vault vault;
    vault.setMasterKey(QStringLiteral("bench master key"));
    (void)await(vault.hosts().saveHosts(makeHosts(kHosts)));
    for (auto _ : state) {
        Result<QList<VaultHost>> loaded = await(vault.hosts().loadHosts(true));
        if (!loaded || loaded->value(0).password() != QStringLiteral("correct-horse-0"))
            state.SkipWithError("load failed");
    }
    report(state, kHosts);
}

// 1,000 secrets: 400 host passwords, 200 keys with a passphrase, 200 tunnel configs.
void BM_MasterKeyChange_1000Secrets(benchmark::State& state)
{
    Vault vault;
    vault.setMasterKey(QStringLiteral("first"));
    QList<SshKey> keys;
    QList<VpnTunnel> tunnels;
    for (int i = 0; i < 200; ++i) {
        keys.append(
            SshKey({.id = QStringLiteral("k%1").arg(i),
                    .privateKeyPem = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n%1\n").arg(i),
                    .passphrase = QStringLiteral("pass%1").arg(i)}));
        tunnels.append(VpnTunnel({.id = QStringLiteral("t%1").arg(i),
                                  .configText = QStringLiteral("[Interface]\nPrivateKey = %1\n").arg(i)}));
    }
    (void)await(vault.hosts().saveHosts(makeHosts(400)));
    (void)await(SshKeyStore(vault.prefs, vault.settings()).saveKeys(keys));
    (void)await(VpnTunnelStore(vault.prefs, vault.settings()).saveTunnels(tunnels));
    int round = 0;
    for (auto _ : state) {
        const QString next = QStringLiteral("key %1").arg(++round);
        if (!await(MasterKeyChange(vault.prefs, vault.secure).run(next)))
            state.SkipWithError("change failed");
    }
    report(state, 1000);
}

// One log entry more, saved as the log saves it (the whole list under its key), beside a stored
// vault of 10,000 hosts: what a log write costs however large the vault.
void BM_LogWrite_TenThousandHosts(benchmark::State& state)
{
    Vault vault;
    if (!await(vault.hosts().saveHosts(storedHosts(kHosts)))) {
        state.SkipWithError("vault not saved");
        return;
    }
    vault.prefs.flushNow();
    QList<LogEntry> entries;
    for (int i = 0; i < 200; ++i)
        entries.append(
            LogEntry({.id = QStringLiteral("1700000000000000-%1").arg(i),
                      .timestampMs = 1700000000000 + i,
                      .kind = LogKind::VaultMutation,
                      .message = QStringLiteral("Edited host \"web-server-%1.example.org\"").arg(i)}));
    const LogStore logs(vault.prefs);
    (void)await(logs.saveLogs(entries));
    int n = 0;
    for (auto _ : state) {
        entries.append(
            LogEntry({.id = QStringLiteral("1800000000000000-%1").arg(++n),
                      .timestampMs = 1800000000000 + n,
                      .message = QStringLiteral("Log maintenance on startup: removed 0 old entries")}));
        if (!await(logs.saveLogs(entries)))
            state.SkipWithError("save failed");
    }
    report(state, 1);
}

// One PBKDF2 derivation on one thread: the unit of the key change's ideal (secrets x derivations /
// cores x this).
void BM_OneKeyDerivation(benchmark::State& state)
{
    const QByteArray salt = VaultCrypto::secureRandomBytes(VaultCrypto::saltSize);
    for (auto _ : state)
        benchmark::DoNotOptimize(VaultCrypto::deriveKeyBlocking(QStringLiteral("bench master key"), salt));
}

BENCHMARK(BM_SaveHosts_NoMasterKey)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadHosts_NoMasterKey)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveHosts_MasterKey_Encrypted)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadHosts_MasterKey_Raw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveHosts_MasterKey_EncryptAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_LoadHosts_MasterKey_DecryptAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OneKeyDerivation)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LogWrite_TenThousandHosts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MasterKeyChange_1000Secrets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
} // namespace velkor
