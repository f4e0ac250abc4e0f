// Cold start of the app with a vault of 10,000 hosts: process start to the first painted window,
// to the hosts being loaded into the home state, and the app's peak memory by then.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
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

// The vault as one format-1 preferences file, all inline, as versions before value files wrote it:
// what every version reads.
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
    nlohmann::ordered_json texts = nlohmann::ordered_json::object();
    texts["vault_groups_v1"] = writeStoredRecordList(groups).toStdString();
    texts["vault_hosts_v1"] = writeStoredRecordList(hosts).toStdString();
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    root["format"] = 1;
    root["texts"] = std::move(texts);
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(JsonPreferencesStore::fileName()));
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromStdString(root.dump())) < 0)
        qFatal("could not write the benchmark vault");
}

// The same vault as this build's store leaves it after its first save.
void resaveVault(const QString& folder)
{
    JsonPreferencesStore store(folder);
    if (!test::await(store.write(QStringLiteral("startup_bench_v1"), true)).ok() ||
        !test::await(store.remove(QStringLiteral("startup_bench_v1"))).ok())
        qFatal("could not resave the benchmark vault");
    store.flushNow();
}

// A fresh copy of the folder, as every run starts from the same files.
void copyFolder(const QString& from, const QString& to)
{
    QDir(to).removeRecursively();
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(source));
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(source, target);
    }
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

Probe runApp(const QString& program, const QString& dataHome)
{
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("VELKOR_STARTUP_PROBE"), QStringLiteral("1"));
    // The library beside the program it belongs to.
    env.insert(QStringLiteral("VELKOR_NATIVE_DIR"), QFileInfo(program).path());
    if (!env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // From before the process exists: loading the program and its libraries counts too.
    const qint64 startedUs = wallClockUs();
    app.start(program, {});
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

struct Side
{
    QString program;
    QString pristine; // the data folder every run starts from
    QList<double> firstPaint, hosts;
};

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n == 0 ? -1 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

double minimum(const QList<double>& v)
{
    return v.isEmpty() ? -1 : *std::min_element(v.begin(), v.end());
}

// "<job>: velkor median M ms, min N ms[; before median ..., min ...; ratio R]; runs K" on stdout.
void printLine(const QString& job, const QList<double>& after, const QList<double>* before)
{
    QString text = QStringLiteral("%1: velkor median %2 ms, min %3 ms")
                       .arg(job)
                       .arg(median(after), 0, 'f', 1)
                       .arg(minimum(after), 0, 'f', 1);
    if (before) {
        text += QStringLiteral("; before median %1 ms, min %2 ms; ratio of medians (before/velkor) %3")
                    .arg(median(*before), 0, 'f', 1)
                    .arg(minimum(*before), 0, 'f', 1)
                    .arg(median(*before) / median(after), 0, 'f', 2);
    }
    text += QStringLiteral("; runs %1").arg(after.size());
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

// Runs this build's app and, with VELKOR_STARTUP_BEFORE set to another build's velkor, that one
// too, alternating run by run so that the machine's load falls on both alike. VELKOR_STARTUP_RUNS
// sets the runs (default 11) and VELKOR_STARTUP_JOB names the lines ("startup" by default).
void BM_ColdStartWithTenThousandHosts(benchmark::State& state)
{
    QTemporaryDir work;
    const QString format1 = QDir(work.path()).filePath(QStringLiteral("format1"));
    const QString current = QDir(work.path()).filePath(QStringLiteral("current"));
    writeVault(preferencesFolder(format1));
    copyFolder(format1, current);
    resaveVault(preferencesFolder(current));
    const QString dataHome = QDir(work.path()).filePath(QStringLiteral("run"));

    QList<Side> sides{
        {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("velkor")), current, {}, {}}};
    const QString before = qEnvironmentVariable("VELKOR_STARTUP_BEFORE");
    if (!before.isEmpty())
        sides.append({before, format1, {}, {}});
    const int runs = qEnvironmentVariableIntValue("VELKOR_STARTUP_RUNS") > 0
                         ? qEnvironmentVariableIntValue("VELKOR_STARTUP_RUNS")
                         : 11;
    Probe last;
    for (auto _ : state) {
        for (int run = 0; run < runs; ++run) {
            for (Side& side : sides) {
                copyFolder(side.pristine, dataHome);
                last = runApp(side.program, dataHome);
                if (last.firstPaintMs < 0 || last.hosts != kHosts) {
                    state.SkipWithError("the app did not report a painted window with the whole vault");
                    return;
                }
                side.firstPaint.append(last.firstPaintMs);
                side.hosts.append(last.hostsMs);
            }
        }
        state.SetIterationTime(median(sides[0].firstPaint) / 1000.0);
    }
    const QString job = qEnvironmentVariable("VELKOR_STARTUP_JOB", QStringLiteral("startup"));
    const bool both = sides.size() == 2;
    printLine(job + QStringLiteral(" first paint"), sides[0].firstPaint,
              both ? &sides[1].firstPaint : nullptr);
    printLine(job + QStringLiteral(" hosts shown"), sides[0].hosts, both ? &sides[1].hosts : nullptr);
    state.counters["first_paint_ms"] = median(sides[0].firstPaint);
    state.counters["hosts_loaded_ms"] = median(sides[0].hosts);
    state.counters["peak_MiB"] = last.peakKb / 1024.0;
}
BENCHMARK(BM_ColdStartWithTenThousandHosts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace velkor
