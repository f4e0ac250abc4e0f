// Cold start of the app with a vault of 10,000 hosts: process start to the first painted window,
// to the hosts being loaded into the home state, and the app's peak memory by then.
#include <chrono>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/logs/StoredJson.h"
#include "core/model/HostGroup.h"
#include "core/model/VaultHost.h"
#include "platform/JsonPreferencesStore.h"
#include "support/TestSupport.h"

namespace velkor {
namespace {

constexpr int kHosts = 10'000;
constexpr int kGroups = 50;

// The app's preferences folder under XDG_DATA_HOME: <organisation>/<application>.
QString preferencesFolder(const QString& dataHome)
{
    return QDir(dataHome).filePath(QStringLiteral("Velkor/Velkor"));
}

void writeVault(const QString& folder)
{
    QList<HostGroup> groups;
    for (int g = 0; g < kGroups; ++g)
        groups.append(
            HostGroup({.id = QStringLiteral("g%1").arg(g), .name = QStringLiteral("Group %1").arg(g)}));
    QList<VaultHost> hosts;
    hosts.reserve(kHosts);
    for (int i = 0; i < kHosts; ++i) {
        hosts.append(
            VaultHost({.id = QStringLiteral("1700000000000000-%1").arg(i),
                       .groupId = QStringLiteral("g%1").arg(i % kGroups),
                       .title = QStringLiteral("server-%1").arg(i),
                       .subtitle = QStringLiteral("rack %1").arg(i / 40),
                       .host = QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg((i / 256) % 256).arg(i % 256),
                       .username = QStringLiteral("admin"),
                       .password = QStringLiteral("velkor-enc-v1|c2FsdA==|bm9uY2U=|Y2lwaGVy|dGFn"),
                       .tags = {HostTag(QStringLiteral("prod"), 0xFF4CAF50)},
                       .popularity = i % 17}));
    }
    JsonPreferencesStore store(folder);
    const bool ok =
        test::await(store.write(QStringLiteral("vault_groups_v1"), writeStoredRecordList(groups))).ok() &&
        test::await(store.write(QStringLiteral("vault_hosts_v1"), writeStoredRecordList(hosts))).ok();
    if (!ok)
        qFatal("could not write the benchmark vault");
    store.flushNow();
}

qint64 wallClockUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

struct Probe
{
    double firstPaintMs = -1;
    double hostsMs = -1;
    double peakKb = -1;
    int hosts = -1;
};

Probe runApp(const QString& dataHome)
{
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("VELKOR_STARTUP_PROBE"), QStringLiteral("1"));
    if (!env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // From before the process exists: loading the program and its libraries counts too.
    const qint64 startedUs = wallClockUs();
    app.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("velkor")), {});
    if (!app.waitForFinished(120'000))
        app.kill();
    Probe probe;
    static const QRegularExpression line(
        QStringLiteral(R"(^(\S+) (\d+) ms, peak (\d+) kB, at (\d+) us(?:, (\d+))?)"),
        QRegularExpression::MultilineOption);
    auto it = line.globalMatch(QString::fromLocal8Bit(app.readAllStandardOutput()));
    while (it.hasNext()) {
        const auto m = it.next();
        const double sinceStartMs = double(m.captured(4).toLongLong() - startedUs) / 1000.0;
        if (m.captured(1) == QStringLiteral("first-paint")) {
            probe.firstPaintMs = sinceStartMs;
        } else if (m.captured(1) == QStringLiteral("hosts")) {
            probe.hostsMs = sinceStartMs;
            probe.peakKb = m.captured(3).toDouble();
            probe.hosts = m.captured(5).toInt();
        }
    }
    return probe;
}

void BM_ColdStartWithTenThousandHosts(benchmark::State& state)
{
    QTemporaryDir dataHome;
    writeVault(preferencesFolder(dataHome.path()));
    Probe last;
    for (auto _ : state) {
        last = runApp(dataHome.path());
        if (last.firstPaintMs < 0 || last.hosts != kHosts) {
            state.SkipWithError("the app did not report a painted window with the whole vault");
            return;
        }
        state.SetIterationTime(last.firstPaintMs / 1000.0);
    }
    state.counters["first_paint_ms"] = last.firstPaintMs;
    state.counters["hosts_loaded_ms"] = last.hostsMs;
    state.counters["peak_MiB"] = last.peakKb / 1024.0;
}
BENCHMARK(BM_ColdStartWithTenThousandHosts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace velkor
