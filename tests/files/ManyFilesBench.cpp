#include <cstdio>

#include <QDirIterator>
#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>

#include "FilesBenchFixture.h"
#include "core/model/FtpDataMode.h"
#include "files/BrowserAuth.h"
#include "files/FileBrowserPane.h"
#include "files/FileTransfers.h"
#include "files/RemoteEntryModel.h"
#include "files/RemoteFilePane.h"
#include "native/NativeApi.h"
#include "sessions/SessionView.h"

// The FTP options of a host, in the order every FTP operation takes them.
#define VK_FTP_OPTIONS(h)                                                                                    \
    (h).ftpUseExplicitTls(), (h).ftpImplicitTls(), (h).ftpAllowInsecureTls(), (h).ftpTlsDomain(),            \
        enumName((h).ftpDataMode()), (h).ftpPassiveNatWorkaround()

// Many small files and long folders through the window the user works in (a shown workspace with
// the session's browser, its transfers panel and its queue), beside the native library's own path
// for the same job (one upload stream for all files; whole-file reads as many at once as the
// window's queue runs) and beside the command-line clients, against the same sshd and vsftpd in
// the same run, interleaved run by run:
// - N files of 1 KiB uploaded and downloaded over SFTP (OpenSSH's sftp put -r / get -r) and FTP
//   (lftp mirror -R / mirror);
// - a folder of N entries listed until its rows are shown (sftp ls -l, lftp cls -l), with the
//   longest time the UI thread went without handling its events while the listing ran.
// N is 100, 1,000 and 10,000; 100,000 when VELKOR_BENCH_COUNTS names it (for example
// "100,1000,10000,100000"). Each line printed at the end names the job, the runs, and per side
// the median and minimum in ms with the median CPU of the UI thread, of the whole process and of
// the programs the side started (a client's own processes; the servers are not counted), and per
// peer the ratio of medians (peer / app: above 1 means the app is faster) and of CPU. The app
// works in a session that is open already; each client's connect (start, log in, one command that
// moves nothing, close) is timed apart after each of its runs, and its ratio given with and
// without it. VELKOR_BENCH_SIDES (for example "app" or "native") runs only the sides it
// names, for profiling one alone. VELKOR_BENCH_ROUNDS sets the rounds of every job (15, 11, 3 and 1
// by count otherwise).

namespace velkor::test {
namespace {

constexpr int fileSize = 1024;

QList<int> counts()
{
    QList<int> out;
    const QString wanted = qEnvironmentVariable("VELKOR_BENCH_COUNTS", str("100,1000,10000"));
    for (const QString& part : wanted.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (const int n = part.trimmed().toInt(); n > 0)
            out.append(n);
    return out;
}

QString setName(int n)
{
    return QStringLiteral("set-%1").arg(n);
}

int filesIn(const QString& dir)
{
    int n = 0;
    for (QDirIterator it(dir, QDir::Files); it.hasNext(); it.next())
        ++n;
    return n;
}

struct Fixture : FilesBenchFixture
{
    const FileBrowserSession* shownBrowser = nullptr;

    Fixture()
    {
        if (!failure.isEmpty())
            return;
        QByteArray block(fileSize + 1000, Qt::Uninitialized);
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
        // The same sets locally (to upload) and in the FTP login folder (to download and list).
        for (const int n : counts()) {
            for (const QString& dir : {remote(setName(n)), local.filePath(setName(n))}) {
                QDir().mkpath(dir);
                for (int i = 0; i < n; ++i) {
                    QFile f(QDir(dir).filePath(QStringLiteral("f%1.dat").arg(i, 6, 10, QLatin1Char('0'))));
                    if (f.open(QIODevice::WriteOnly))
                        f.write(block.mid(i % 1000, fileSize));
                }
            }
        }
        handOver();
    }

    // The session the case works in is the one the window shows, with its transfers panel.
    void show(const WorkspaceState::SessionPtr& s)
    {
        shownBrowser = &browser(s);
        state->selectSessionTab(int(state->sessions().indexOf(s)));
        waitUntil([&] { return pane() != nullptr; }, 5000);
    }

    // The pane of the session shown last: each session kind has a pane of its own.
    FileBrowserPane* pane() const
    {
        for (FileBrowserPane* p : view->sessionView()->findChildren<FileBrowserPane*>())
            if (p->browser() == shownBrowser)
                return p;
        return nullptr;
    }

    QStringList lftpFtp(const QString& commands) const { return {str("-c"), lftpFtpSetup() + commands}; }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

QString tool(const QString& program, const QStringList& args, int* lines = nullptr)
{
    return Fixture::tool(program, args, 1800000, lines);
}

QString sftpBatch(const QString& line, int* lines = nullptr)
{
    return fixture().sftpBatch(line, 1800000, lines);
}

// A client's connect alone: what each of its runs spends before and after its work.
QString sftpConnect()
{
    return sftpBatch(str("pwd"));
}
QString lftpConnect()
{
    Fixture& f = fixture();
    return tool(str("lftp"), f.lftpFtp(str("cd ") + f.remote(QString())));
}

QString holds(const QString& dir, int n)
{
    const int got = filesIn(dir);
    return got == n ? QString() : QStringLiteral("%1 holds %2 files, not %3").arg(dir).arg(got).arg(n);
}

// Enough rounds that one slow run does not move a median: the small jobs vary by a fifth run to run.
// Not more at 10,000: five rounds of three sides there open 150,000 passive FTP connections within
// a few minutes, and vsftpd runs out of ports it can bind while the closed ones wait out TIME_WAIT.
int roundsFor(int n)
{
    if (const int r = qEnvironmentVariableIntValue("VELKOR_BENCH_ROUNDS"); r > 0)
        return r;
    return n <= 100 ? 15 : n <= 1000 ? 11 : n <= 10000 ? 3 : 1;
}

// The sides in runRounds' turns. `stall`, when given, is read after each run of the first side
// (the app) and its largest value reported.
void compare(benchmark::State& st, const std::string& job, int n, std::vector<BenchSide> sides,
             const std::function<double()>& stall = {})
{
    Fixture& f = fixture();
    // VELKOR_BENCH_SIDES keeps only the sides it names (for profiling one of them alone).
    if (const QStringList only =
            qEnvironmentVariable("VELKOR_BENCH_SIDES").split(QLatin1Char(','), Qt::SkipEmptyParts);
        !only.isEmpty())
        std::erase_if(sides, [&](const BenchSide& s) { return !only.contains(QString::fromLatin1(s.name)); });
    if (!f.failure.isEmpty()) {
        st.SkipWithError(qPrintable(f.failure));
        return;
    }
    const int rounds = roundsFor(n);
    double worstStall = 0;
    BenchCpu cpu;
    const std::optional<std::vector<std::vector<double>>> runs = runRounds(
        st, rounds, sides,
        [&](std::size_t i) {
            if (i == 0 && stall)
                worstStall = std::max(worstStall, stall());
        },
        &cpu);
    if (!runs)
        return;
    std::string line = reportSides(st, job + "/" + std::to_string(n), rounds, sides, *runs, cpu);
    char buf[80];
    if (stall) {
        st.counters["app_ui_stall_max_ms"] = worstStall;
        std::snprintf(buf, sizeof buf, "  | app UI stall max %.1f ms", worstStall);
        line += buf;
    }
    std::printf("RESULT %s\n", line.c_str());
    std::fflush(stdout);
}

struct AppOpen
{
    Fixture& f;
    bool ok;
    explicit AppOpen(Fixture& fx) : f(fx)
    {
        f.openApp();
        ok = f.failure.isEmpty();
    }
    ~AppOpen() { f.closeApp(); }
};

// ---- The native library's own path, through the same bridge the app uses.

QString nativeAuth()
{
    Fixture& f = fixture();
    const VaultHost host = f.sftpSession->host();
    const std::optional<QString> auth = await(packBrowserAuth(*f.env, host, f.env->knownHosts()));
    return auth.value_or(QString());
}

QString nativeUpload(bool sftp, const QString& from, const QString& to, int n)
{
    Fixture& f = fixture();
    NativeApi& api = f.env->nativeApi();
    QStringList locals;
    QStringList remotes;
    for (QDirIterator it(from, QDir::Files); it.hasNext();) {
        const QString path = it.next();
        locals << path;
        remotes << to + QLatin1Char('/') + QFileInfo(path).fileName();
    }
    const VaultHost sh = f.sftpSession->host();
    const VaultHost fh = f.ftpSession->host();
    QString auth = sftp ? nativeAuth() : QString();
    const Result<void> made = sftp ? await(api.sftpMkdirs(sh.host(), sh.port(), sh.username(), auth, {to}))
                                   : await(api.ftpMkdirs(fh.host(), fh.port(), fh.username(), fh.password(),
                                                         {to}, VK_FTP_OPTIONS(fh)));
    if (!made)
        return made.error().message;
    Result<NativeStreamPtr<wire::TransferProgressEvent>> stream =
        sftp ? await(api.sftpUpload(sh.host(), sh.port(), sh.username(), auth, locals, remotes))
             : await(api.ftpUpload(fh.host(), fh.port(), fh.username(), fh.password(), locals, remotes,
                                   VK_FTP_OPTIONS(fh)));
    if (!stream)
        return stream.error().message;
    int done = 0;
    int failed = 0;
    QString why;
    QEventLoop loop;
    (*stream)->listen(
        f.view.get(),
        [&](const wire::TransferProgressEvent& e) {
            if (e.done)
                ++(e.success ? done : failed);
            if (e.done && !e.success && why.isEmpty())
                why = e.error.value_or(QString());
        },
        [&](const Error&) { loop.quit(); }, [&] { loop.quit(); });
    loop.exec();
    if (failed > 0)
        return QStringLiteral("%1 uploads failed: ").arg(failed) + why;
    return done == n ? holds(to, n) : QStringLiteral("%1 of %2 reported done").arg(done).arg(n);
}

struct NativeReads
{
    NativeApi* api;
    bool sftp;
    VaultHost sh, fh;
    QString auth;
    QString out;
    QStringList paths;
    int width = 1;
    qsizetype next = 0;
    int running = 0;
    int saved = 0;
    QString problem;
    QEventLoop loop;
};

void pumpReads(NativeReads* r);

QCoro::Task<void> readOne(NativeReads* r, QString path)
{
    // One co_await per statement: GCC 12 mishandles two of them in one conditional expression.
    Result<QByteArray> bytes = makeError(ErrorKind::State, QString());
    if (r->sftp)
        bytes = co_await r->api->sftpReadFile(r->sh.host(), r->sh.port(), r->sh.username(), r->auth, path);
    else
        bytes = co_await r->api->ftpReadFile(r->fh.host(), r->fh.port(), r->fh.username(), r->fh.password(),
                                             path, VK_FTP_OPTIONS(r->fh));
    if (!bytes) {
        r->problem = bytes.error().message;
    } else {
        QFile file(QDir(r->out).filePath(QFileInfo(path).fileName()));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(*bytes) == bytes->size())
            ++r->saved;
    }
    --r->running;
    if (r->next >= r->paths.size() && r->running == 0)
        r->loop.quit();
    else
        pumpReads(r);
}

void pumpReads(NativeReads* r)
{
    while (r->running < r->width && r->next < r->paths.size()) {
        ++r->running;
        QCoro::Task<void> t = readOne(r, r->paths[r->next++]);
        Q_UNUSED(t);
    }
}

QString nativeDownload(bool sftp, const QString& folder, const QString& out, int n)
{
    Fixture& f = fixture();
    NativeReads r;
    r.api = &f.env->nativeApi();
    r.sftp = sftp;
    r.sh = f.sftpSession->host();
    r.fh = f.ftpSession->host();
    r.auth = sftp ? nativeAuth() : QString();
    r.out = out;
    r.width = std::clamp(f.env->maxConcurrentTransfers(), 1, 32);
    QDir().mkpath(out);
    for (QDirIterator it(folder, QDir::Files); it.hasNext();)
        r.paths << it.next();
    pumpReads(&r);
    if (r.running > 0)
        r.loop.exec();
    if (!r.problem.isEmpty())
        return r.problem;
    return r.saved == n ? holds(out, n) : QStringLiteral("%1 of %2 saved").arg(r.saved).arg(n);
}

// ---- The app's side, as the user works.

QString appUpload(const WorkspaceState::SessionPtr& s, const QString& from, const QString& landed, int n)
{
    // The folder dropped onto the run's own folder (the window shows its parent).
    await(Fixture::browser(s).transfers().uploadLocalPaths({from}, landed));
    return holds(landed + QLatin1Char('/') + QFileInfo(from).fileName(), n);
}

// The folder is shown before the run (the user selects in a listed folder), so the timed span is
// the download's own, as on the native side: from the start to the last file on disk.
void showFolder(const WorkspaceState::SessionPtr& s, const QString& folder)
{
    FileBrowserSession& b = Fixture::browser(s);
    if (b.state().remotePath != folder || b.state().remoteLoading)
        await(b.navigation().goToPath(folder));
}

QString appDownload(const WorkspaceState::SessionPtr& s, int n)
{
    Fixture& f = fixture();
    FileBrowserSession& b = Fixture::browser(s);
    if (b.state().remoteEntries.size() != n)
        return QStringLiteral("the folder listed %1 entries").arg(b.state().remoteEntries.size());
    QString outcome;
    int savedOne = 0;
    QEventLoop loop;
    // One notice for the batch, or (where each file tells its own) one per file.
    auto c =
        QObject::connect(&b.transfers(), &FileTransfers::notice, f.view.get(), [&](const QString& m, bool) {
            if (m.startsWith(str("Saved to: ")) && ++savedOne < n)
                return;
            if (m.startsWith(str("Saved ")) || m.contains(str("failed")) || m.startsWith(str("Could not"))) {
                outcome = m;
                loop.quit();
            }
        });
    // As the user does: select all, "Download selected".
    b.transfers().downloadSelected(b.state().remoteEntries);
    QTimer::singleShot(1800000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(c);
    if (outcome.contains(str("failed")) || outcome.isEmpty())
        return str("the app said: ") + outcome;
    return holds(f.downloads(), n);
}

// Counts the longest time between two turns of the UI thread's event loop while it runs.
struct StallMeter
{
    QTimer timer;
    QElapsedTimer since;
    double worst = 0;
    StallMeter()
    {
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            worst = std::max(worst, double(since.nsecsElapsed()) / 1e6);
            since.restart();
        });
    }
    void start()
    {
        worst = 0;
        since.start();
        timer.start();
    }
    double stop()
    {
        timer.stop();
        return worst;
    }
};

QString appListing(const WorkspaceState::SessionPtr& s, const QString& folder, int n, StallMeter& meter)
{
    Fixture& f = fixture();
    FileBrowserSession& b = Fixture::browser(s);
    RemoteFilePane* pane = f.pane()->remotePane();
    meter.start();
    QCoro::Task<void> going = b.navigation().goToPath(folder);
    // Rows shown: the model holds them and the window has painted.
    const bool shown = waitUntil([&] { return pane->model()->rowCount() == n; }, 600000);
    await(std::move(going));
    QCoreApplication::processEvents();
    meter.stop();
    const int rows = pane->model()->rowCount();
    await(b.navigation().goToPath(f.remote(QString())));
    return shown ? QString() : QStringLiteral("%1 rows shown, not %2").arg(rows).arg(n);
}

// ---- The cases.

void upload(benchmark::State& st, bool sftp)
{
    Fixture& f = fixture();
    const int n = int(st.range(0));
    AppOpen app(f);
    if (!app.ok) {
        st.SkipWithError(qPrintable(f.failure));
        return;
    }
    const WorkspaceState::SessionPtr s = sftp ? f.sftpSession : f.ftpSession;
    f.show(s);
    const QString from = f.local.filePath(setName(n));
    // A new folder each run: a folder removed behind the server's back while a pooled FTP
    // connection still stands in it would be taken for there. The protocol is in its name, and the
    // last is removed at the end, so no case lands where another left a folder (the window would ask
    // whether to overwrite it, and nobody answers here).
    int run = 0;
    QString landed;
    const auto clean = [&] {
        if (!landed.isEmpty())
            removePath(landed);
        landed = f.remote(
            QStringLiteral("up/%1-%2-%3").arg(sftp ? str("sftp") : str("ftp"), setName(n)).arg(++run));
    };
    const auto removeLast = qScopeGuard([&] {
        if (!landed.isEmpty())
            removePath(landed);
    });
    std::vector<BenchSide> sides{{"app", clean, [&] { return appUpload(s, from, landed, n); }},
                                 {"native", clean, [&] { return nativeUpload(sftp, from, landed, n); }}};
    if (sftp)
        sides.push_back({"openssh_sftp_put_r", clean,
                         [&] {
                             const QString why = sftpBatch(QStringLiteral("put -r %1 %2").arg(from, landed));
                             return why.isEmpty() ? holds(landed, n) : why;
                         },
                         sftpConnect});
    else
        sides.push_back({"lftp_mirror_R", clean,
                         [&] {
                             const QString why = tool(
                                 str("lftp"), f.lftpFtp(QStringLiteral("mirror -R %1 %2").arg(from, landed)));
                             return why.isEmpty() ? holds(landed, n) : why;
                         },
                         lftpConnect});
    compare(st, sftp ? "SftpUploadFiles" : "FtpUploadFiles", n, sides);
}

void download(benchmark::State& st, bool sftp)
{
    Fixture& f = fixture();
    const int n = int(st.range(0));
    AppOpen app(f);
    if (!app.ok) {
        st.SkipWithError(qPrintable(f.failure));
        return;
    }
    const WorkspaceState::SessionPtr s = sftp ? f.sftpSession : f.ftpSession;
    f.show(s);
    const QString folder = f.remote(setName(n));
    const QString out = f.local.filePath(str("got"));
    const auto cleanOut = [&] { removePath(out); };
    std::vector<BenchSide> sides{{"app",
                                  [&] {
                                      removePath(f.downloads());
                                      showFolder(s, folder);
                                  },
                                  [&] { return appDownload(s, n); }},
                                 {"native", cleanOut, [&] { return nativeDownload(sftp, folder, out, n); }}};
    if (sftp)
        sides.push_back({"openssh_sftp_get_r", cleanOut,
                         [&] {
                             const QString why = sftpBatch(QStringLiteral("get -r %1 %2").arg(folder, out));
                             return why.isEmpty() ? holds(out, n) : why;
                         },
                         sftpConnect});
    else
        sides.push_back({"lftp_mirror", cleanOut,
                         [&] {
                             const QString why = tool(
                                 str("lftp"), f.lftpFtp(QStringLiteral("mirror %1 %2").arg(folder, out)));
                             return why.isEmpty() ? holds(out, n) : why;
                         },
                         lftpConnect});
    compare(st, sftp ? "SftpDownloadFiles" : "FtpDownloadFiles", n, sides);
    await(Fixture::browser(s).navigation().goToPath(f.remote(QString())));
}

void listing(benchmark::State& st, bool sftp)
{
    Fixture& f = fixture();
    const int n = int(st.range(0));
    AppOpen app(f);
    if (!app.ok) {
        st.SkipWithError(qPrintable(f.failure));
        return;
    }
    const WorkspaceState::SessionPtr s = sftp ? f.sftpSession : f.ftpSession;
    f.show(s);
    const QString folder = f.remote(setName(n));
    StallMeter meter;
    const auto none = [] {};
    std::vector<BenchSide> sides{{"app", none, [&] { return appListing(s, folder, n, meter); }}};
    if (sftp)
        sides.push_back({"openssh_sftp_ls_l", none,
                         [&] {
                             int lines = 0;
                             const QString why = sftpBatch(QStringLiteral("ls -l ") + folder, &lines);
                             return !why.isEmpty() ? why
                                    : lines < n    ? QStringLiteral("sftp listed %1 lines").arg(lines)
                                                   : QString();
                         },
                         sftpConnect});
    else
        sides.push_back({"lftp_cls_l", none,
                         [&] {
                             int lines = 0;
                             const QString why =
                                 tool(str("lftp"), f.lftpFtp(str("cls -l ") + folder), &lines);
                             return !why.isEmpty() ? why
                                    : lines < n    ? QStringLiteral("lftp listed %1 lines").arg(lines)
                                                   : QString();
                         },
                         lftpConnect});
    compare(st, sftp ? "SftpListing" : "FtpListing", n, sides, [&] { return meter.worst; });
}

void SftpUploadFiles(benchmark::State& st)
{
    upload(st, true);
}
void FtpUploadFiles(benchmark::State& st)
{
    upload(st, false);
}
void SftpDownloadFiles(benchmark::State& st)
{
    download(st, true);
}
void FtpDownloadFiles(benchmark::State& st)
{
    download(st, false);
}
void SftpListing(benchmark::State& st)
{
    listing(st, true);
}
void FtpListing(benchmark::State& st)
{
    listing(st, false);
}

void withCounts(benchmark::internal::Benchmark* b)
{
    for (const int n : counts())
        b->Arg(n);
}

BENCHMARK(SftpUploadFiles)->Apply(withCounts)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FtpUploadFiles)->Apply(withCounts)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SftpDownloadFiles)
    ->Apply(withCounts)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FtpDownloadFiles)->Apply(withCounts)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SftpListing)->Apply(withCounts)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FtpListing)->Apply(withCounts)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velkor::test
