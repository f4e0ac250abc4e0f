// Download and upload of one 512 MiB file over SFTP, FTP and FTP with explicit TLS on loopback,
// through our engines and, interleaved run by run on the same files, through OpenSSH's sftp
// client, the curl command line and lftp. Every side times the same span: start or connect, log
// in (SFTP with the same key, FTP with the same password; over TLS no side checks the
// certificate), transfer, close. Each case prints a RESULT line (scripts/bench.sh gathers them).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include "ftp/FtpSession.h"
#include "peers/SshdPeer.h"
#include "peers/VsftpdPeer.h"
#include "sftp/SftpSession.h"
#include "ssh/SshTestSupport.h"

namespace {

using velkor::test::runProgram;
using velkor::test::SshdPeer;
using velkor::test::VsftpdPeer;
namespace native = velkor::native;

// 536,870,912 bytes. It has to stay a whole multiple of the 1 MiB block that the fixture writes,
// because the fill loop adds full blocks until it reaches this size and sameSize then asks for
// exact equality.
constexpr qint64 kFileSize = 512ll << 20;

std::string str(const QString& s)
{
    return s.toStdString();
}

// Peers and files shared by every case of the run.
struct Fixture
{
    SshdPeer sshd;
    // Must stay declared before ftps: members are built in declaration order, and the initializer
    // of ftps already calls ftp.rootPath().
    VsftpdPeer ftp;
    // The same login folder over explicit TLS.
    VsftpdPeer ftps{
        {VsftpdPeer::Tls::Explicit, QStringLiteral("local_root=") + ftp.rootPath() + QStringLiteral("\n")}};
    QTemporaryDir local; // where downloads land and uploads come from
    QString error;

    // Failures are kept as text in error, not thrown, and the first one ends the setup. compare
    // reads error before it measures and skips the case with that text.
    Fixture()
    {
        error = sshd.start();
        if (error.isEmpty())
            error = ftp.start();
        if (error.isEmpty())
            error = ftps.start();
        if (!error.isEmpty())
            return;
        // One source file the servers read (inside the FTP login folder, reachable over SFTP too).
        const QString source = remoteSource();
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly)) {
            error = QStringLiteral("cannot write ") + source;
            return;
        }
        // One block is filled once and written 512 times, so the file repeats every 1 MiB. Within
        // a block the i / 977 term shifts the pattern: at i = 977 the byte is (127987 + 1) & 0xff
        // = 244 instead of 243.
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
        for (qint64 done = 0; done < kFileSize; done += block.size())
            f.write(block);
        // Closing flushes what QFile still buffers. The copy on the next line opens the file by
        // name and would otherwise miss the tail.
        f.close();
        QFile::copy(source, upload());
        ftp.handOver();
        // Owner and others both get read, write and search rights, so a login that does not own
        // the folder can still create the "up-" files in it. The group gets none.
        QFile::setPermissions(ftp.rootPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther | QFile::WriteOther);
    }

    // This absolute path is used in two ways: QFile opens it directly on this machine, and the
    // same text goes to the servers as the remote path.
    QString remoteSource() const { return QDir(ftp.rootPath()).filePath(QStringLiteral("source.bin")); }
    // The tag keeps each side's result apart, for example "up-sftp-openssh". A side's check and
    // transfer must pass the same tag, or compare would look at a file that the transfer never
    // wrote.
    QString remoteTarget(const QString& tag) const
    {
        return QDir(ftp.rootPath()).filePath(QStringLiteral("up-") + tag);
    }
    QString download(const QString& tag) const { return local.filePath(QStringLiteral("down-") + tag); }
    QString upload() const { return local.filePath(QStringLiteral("upload.bin")); }

    native::SshTarget sshTarget() const { return velkor::test::sshTarget(sshd); }
    native::FtpTarget ftpTarget(bool tls = false) const
    {
        return {"127.0.0.1", tls ? ftps.port() : ftp.port(), str(SshdPeer::userName()),
                str(SshdPeer::userPassword())};
    }
    native::FtpOptions ftpOptions(bool tls) const
    {
        native::FtpOptions o;
        o.explicitTls = tls;
        o.allowInsecureTls = tls;
        return o;
    }
    // With -b, sftp asks nothing and stops with a non-zero exit code when a transfer fails, which
    // is what sftpBatch tests. The /dev/null host list means that no key is remembered between
    // runs, and the user's own list stays untouched. The destination has to come after all
    // options.
    QStringList sftpArgs(const QString& batchFile) const
    {
        return {QStringLiteral("-q"),
                QStringLiteral("-b"),
                batchFile,
                QStringLiteral("-i"),
                sshd.clientKeyPath(),
                QStringLiteral("-P"),
                QString::number(sshd.port()),
                QStringLiteral("-o"),
                QStringLiteral("StrictHostKeyChecking=no"),
                QStringLiteral("-o"),
                QStringLiteral("UserKnownHostsFile=/dev/null"),
                SshdPeer::userName() + QStringLiteral("@127.0.0.1")};
    }
    QString ftpUrl(const QString& path, bool tls = false) const
    {
        // An absolute path: "%2F" for the leading slash, as curl wants it.
        return QStringLiteral("ftp://127.0.0.1:%1/%2F").arg(tls ? ftps.port() : ftp.port()) +
               QString::fromLatin1(QUrl::toPercentEncoding(path.mid(1), "/"));
    }
    // lftp's commands up to the login.
    QString lftpSetup(bool tls) const
    {
        // The settings come before "open" so that they already hold for the login.
        // ssl-protect-data encrypts the file data as well as the commands. The text ends in "; "
        // so that lftp() can append the transfer command directly.
        return (tls ? QStringLiteral("set ftp:ssl-force yes; set ftp:ssl-protect-data yes; "
                                     "set ssl:verify-certificate no; ")
                    : QStringLiteral("set ftp:ssl-allow no; ")) +
               QStringLiteral("open -u %1,%2 -p %3 ftp://127.0.0.1; ")
                   .arg(SshdPeer::userName(), SshdPeer::userPassword())
                   .arg(tls ? ftps.port() : ftp.port());
    }
};

Fixture& fixture()
{
    // Built on the first call, so the servers start and the source file is written only once a
    // case runs. Later cases reuse the same object, including a setup error it may hold.
    static Fixture f;
    return f;
}

bool sameSize(const QString& path)
{
    // A missing file has size 0 here and so counts as incomplete. Only the length is compared, not
    // the bytes.
    return QFileInfo(path).size() == kFileSize;
}

// One side of a comparison: a transfer from process start or connect to the last byte, and the
// file it must leave complete.
struct Side
{
    // Also the prefix of this side's counters, such as "curl_median_ms", so it has to be unique
    // within one comparison.
    const char* name;
    // Gives the path of the resulting file, which compare deletes before the transfer and measures
    // after it.
    std::function<QString(const Fixture&)> check;
    // Returns an empty string when no problem was reported, otherwise the message to show.
    std::function<std::string(Fixture&)> transfer;
};

// CPU time in ms of this process (all its threads) and of the programs it started and waited for.
double cpuMs()
{
    rusage self{};
    rusage children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    // User and system time are added, then seconds and microseconds are brought to ms: 1 s and
    // 250000 us give 1250.
    const auto ms = [](const rusage& r) {
        return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 +
               double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
    };
    return ms(self) + ms(children);
}

// Takes a copy, so the sort leaves the caller's values in run order. An even count averages the
// middle two: 10, 12, 14, 30 gives 13. The list must not be empty, since the code would then index
// before its start.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The sides run by run, the order turned each round (ABC, BCA, CAB...), so drifting machine load
// hits them alike. Reports per side the median and minimum in ms and the median CPU in ms (ours:
// this process; a client: its own processes, those it waited for included; the servers are not
// counted), and per client the ratio of medians, client / ours (above 1 means ours is faster),
// and the same ratio of CPU.
void compare(benchmark::State& state, const std::string& job, const std::vector<Side>& sides)
{
    // The first case builds the fixture here, outside every measured span.
    Fixture& f = fixture();
    if (!f.error.isEmpty()) {
        state.SkipWithError(str(f.error).c_str());
        return;
    }
    const int rounds = int(state.range(0));
    const std::size_t n = sides.size();
    std::vector<std::vector<double>> times(n), cpu(n);
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            for (std::size_t k = 0; k < n; ++k) {
                // With three sides, round 0 runs 0, 1, 2, round 1 runs 1, 2, 0 and round 2 runs 2,
                // 0, 1. Results are stored under which, not k, so the turning never mixes the
                // sides.
                const std::size_t which = (k + std::size_t(r)) % n;
                const Side& side = sides[which];
                // Without this, the complete file of an earlier round would pass the size test
                // even if this transfer wrote nothing.
                QFile::remove(side.check(f));
                const double cpu0 = cpuMs();
                QElapsedTimer t;
                t.start();
                const std::string problem = side.transfer(f);
                // Read before the size check, so the check does not count as transfer time.
                const double ms = double(t.nsecsElapsed()) / 1e6;
                // Both tests are needed: a program that fails without printing anything yields an
                // empty problem, and then only the size shows the failure.
                if (!problem.empty() || !sameSize(side.check(f))) {
                    state.SkipWithError(
                        (std::string(side.name) + ": " + (problem.empty() ? "incomplete transfer" : problem))
                            .c_str());
                    return;
                }
                times[which].push_back(ms);
                cpu[which].push_back(cpuMs() - cpu0);
            }
        }
        // The reported time is the median of side 0, in seconds as the library expects. Side 0
        // must therefore be ours; the ratios and the throughput below rely on the same order.
        state.SetIterationTime(median(times[0]) / 1e3);
    }
    std::string line = job + "  runs " + std::to_string(rounds);
    char buf[300];
    for (std::size_t i = 0; i < n; ++i) {
        const std::string name = sides[i].name;
        const double med = median(times[i]);
        const double min = *std::min_element(times[i].begin(), times[i].end());
        state.counters[name + "_min_ms"] = min;
        state.counters[name + "_median_ms"] = med;
        state.counters[name + "_cpu_ms"] = median(cpu[i]);
        std::snprintf(buf, sizeof buf, "  | %s median %.1f min %.1f (cpu %.0f)", name.c_str(), med, min,
                      median(cpu[i]));
        line += buf;
        if (i > 0) {
            // A client with a median of 1500 ms against our 1000 ms gives 1.5.
            state.counters[name + "_ratio"] = med / median(times[0]);
            state.counters[name + "_cpu_ratio"] = median(cpu[i]) / median(cpu[0]);
            std::snprintf(buf, sizeof buf, " ratio %.2f, cpu ratio %.2f", med / median(times[0]),
                          median(cpu[i]) / median(cpu[0]));
            line += buf;
        }
    }
    // MB here means 10^6 bytes: the file is about 536.9 MB, so a median of 500 ms gives about 1074
    // MB/s.
    state.counters["ours_MB/s"] = double(kFileSize) / 1e6 / (median(times[0]) / 1e3);
    std::printf("RESULT %s\n", line.c_str());
    // When stdout is a pipe or a file it is buffered in blocks; flushing brings the line out as
    // soon as its case ends.
    std::fflush(stdout);
}

struct LocalFile
{
    // Null when the file could not be opened, which the destructor allows for. The object owns the
    // handle, so it must not be copied: both copies would close it.
    std::FILE* f;
    explicit LocalFile(const QString& path) : f(std::fopen(path.toLocal8Bit().constData(), "wb")) {}
    ~LocalFile()
    {
        if (f)
            std::fclose(f);
    }
};

// Our SFTP side authenticates with the same client key as OpenSSH's sftp.
native::SshTarget keyTarget(const Fixture& f)
{
    // Each transfer reads the key file anew, so this falls inside the measured span, just as the
    // sftp client loads its own key on every start.
    QFile key(f.sshd.clientKeyPath());
    velkor::test::AuthText auth;
    if (key.open(QIODevice::ReadOnly))
        auth.pem = key.readAll().toStdString();
    return velkor::test::sshTarget(f.sshd, auth);
}

std::string
readInto(const QString& path,
         const std::function<void(const std::function<bool(const native::DownloadChunk&)>&)>& read)
{
    // Closed when this function returns, which writes out the last buffered bytes. That happens
    // before compare checks the size, and its cost is part of the measured time.
    LocalFile out(path);
    std::string error;
    // Chunks with done unset carry the data; the closing one is only checked for failure. The
    // fallback text keeps the result non-empty when a failure comes without a message, since an
    // empty string means success.
    read([&](const native::DownloadChunk& c) {
        if (c.done && !c.success)
            error = c.error.value_or("failed");
        else if (!c.done)
            std::fwrite(c.chunk.data(), 1, c.chunk.size(), out.f);
        return true;
    });
    return error;
}

std::string sftpBatch(Fixture& f, const QString& name, const QString& line)
{
    const QString batch = f.local.filePath(name);
    QFile b(batch);
    b.open(QIODevice::WriteOnly);
    b.write(line.toUtf8());
    // The line must be on disk before sftp starts, because sftp opens the batch file by name.
    b.close();
    QByteArray out;
    return runProgram(QStringLiteral("sftp"), f.sftpArgs(batch), &out, {}, 600000) == 0 ? std::string()
                                                                                        : out.toStdString();
}

std::string curl(QStringList args, bool tls = false)
{
    QByteArray out;
    // The login goes in front of the caller's arguments. -s hides the progress meter and -S still
    // prints errors, so the output of a failed run is its error message.
    args = QStringList{QStringLiteral("-sS"), QStringLiteral("-u"),
                       SshdPeer::userName() + QLatin1Char(':') + SshdPeer::userPassword()} +
           args;
    // --ssl-reqd makes curl fail when TLS cannot be set up, instead of going on in plain text and
    // being timed as a TLS run.
    if (tls)
        args = QStringList{QStringLiteral("--ssl-reqd"), QStringLiteral("-k")} + args;
    return runProgram(QStringLiteral("curl"), args, &out, {}, 600000) == 0 ? std::string()
                                                                           : out.toStdString();
}

std::string lftp(const Fixture& f, bool tls, const QString& command)
{
    QByteArray out;
    return runProgram(QStringLiteral("lftp"), {QStringLiteral("-c"), f.lftpSetup(tls) + command}, &out, {},
                      600000) == 0
               ? std::string()
               : out.toStdString();
}

// A template because the SFTP and FTP sessions are separate types that are called here in the same
// way. Source and target are lists with one entry each.
template<typename Session> std::string uploadWith(Session& s, Fixture& f, const QString& tag)
{
    std::string error;
    s.upload({str(f.upload())}, {str(f.remoteTarget(tag))}, [&](const native::TransferProgress& p) {
        if (p.done && !p.success)
            error = p.error.value_or("failed");
        return true;
    });
    return error;
}

// The sides are plain constants whose lambdas touch the fixture only when called, so creating them
// at program start launches no server.
const Side kSftpDownloadOurs{
    "ours", [](const Fixture& f) { return f.download(QStringLiteral("sftp-velkor")); },
    [](Fixture& f) -> std::string {
        // The session lives inside the lambda, so connecting, logging in and closing all fall
        // within the time that compare takes.
        native::SftpSession s(keyTarget(f));
        return readInto(f.download(QStringLiteral("sftp-velkor")),
                        [&](const auto& sink) { s.readChunks(str(f.remoteSource()), 0, 262144, sink); });
    }};
const Side kSftpDownloadOpenSsh{
    "openssh_sftp", [](const Fixture& f) { return f.download(QStringLiteral("sftp-openssh")); },
    [](Fixture& f) {
        return sftpBatch(
            f, QStringLiteral("get.batch"),
            QStringLiteral("get %1 %2\n").arg(f.remoteSource(), f.download(QStringLiteral("sftp-openssh"))));
    }};
// The servers run on this machine, so check can name the uploaded file in the server's folder and
// have it measured as a local file.
const Side kSftpUploadOurs{"ours",
                           [](const Fixture& f) { return f.remoteTarget(QStringLiteral("sftp-velkor")); },
                           [](Fixture& f) {
                               native::SftpSession s(keyTarget(f));
                               return uploadWith(s, f, QStringLiteral("sftp-velkor"));
                           }};
const Side kSftpUploadOpenSsh{
    "openssh_sftp", [](const Fixture& f) { return f.remoteTarget(QStringLiteral("sftp-openssh")); },
    [](Fixture& f) {
        return sftpBatch(
            f, QStringLiteral("put.batch"),
            QStringLiteral("put %1 %2\n").arg(f.upload(), f.remoteTarget(QStringLiteral("sftp-openssh"))));
    }};

// FTP, or FTP with explicit TLS: ours, curl and lftp.
std::vector<Side> ftpDownloadSides(bool tls)
{
    // The lambdas are called after this function has returned, so they hold tls by value. Plain
    // and TLS runs share file names, which works because compare deletes the result before each
    // transfer.
    return {{"ours", [](const Fixture& f) { return f.download(QStringLiteral("ftp-velkor")); },
             [tls](Fixture& f) -> std::string {
                 native::FtpSession s(f.ftpTarget(tls), f.ftpOptions(tls));
                 return readInto(f.download(QStringLiteral("ftp-velkor")), [&](const auto& sink) {
                     s.readChunks(str(f.remoteSource()), 0, 262144, sink);
                 });
             }},
            {"curl", [](const Fixture& f) { return f.download(QStringLiteral("ftp-curl")); },
             [tls](Fixture& f) {
                 return curl({QStringLiteral("-o"), f.download(QStringLiteral("ftp-curl")),
                              f.ftpUrl(f.remoteSource(), tls)},
                             tls);
             }},
            {"lftp", [](const Fixture& f) { return f.download(QStringLiteral("ftp-lftp")); },
             [tls](Fixture& f) {
                 return lftp(f, tls,
                             QStringLiteral("get %1 -o %2")
                                 .arg(f.remoteSource(), f.download(QStringLiteral("ftp-lftp"))));
             }}};
}

std::vector<Side> ftpUploadSides(bool tls)
{
    return {
        {"ours", [](const Fixture& f) { return f.remoteTarget(QStringLiteral("ftp-velkor")); },
         [tls](Fixture& f) {
             native::FtpSession s(f.ftpTarget(tls), f.ftpOptions(tls));
             return uploadWith(s, f, QStringLiteral("ftp-velkor"));
         }},
        {"curl", [](const Fixture& f) { return f.remoteTarget(QStringLiteral("ftp-curl")); },
         [tls](Fixture& f) {
             // -T sends the local file to the name at the end of the URL, so the full target path
             // is given there.
             return curl({QStringLiteral("-T"), f.upload(),
                          f.ftpUrl(f.remoteTarget(QStringLiteral("ftp-curl")), tls)},
                         tls);
         }},
        {"lftp", [](const Fixture& f) { return f.remoteTarget(QStringLiteral("ftp-lftp")); },
         [tls](Fixture& f) {
             return lftp(
                 f, tls,
                 QStringLiteral("put %1 -o %2").arg(f.upload(), f.remoteTarget(QStringLiteral("ftp-lftp"))));
         }}};
}

void SftpDownload(benchmark::State& state)
{
    // Ours comes first in each of these lists, as compare takes entry 0 as the base of its ratios.
    compare(state, "native-SftpDownload512MiB", {kSftpDownloadOurs, kSftpDownloadOpenSsh});
}
void SftpUpload(benchmark::State& state)
{
    compare(state, "native-SftpUpload512MiB", {kSftpUploadOurs, kSftpUploadOpenSsh});
}
void FtpDownload(benchmark::State& state)
{
    compare(state, "native-FtpDownload512MiB", ftpDownloadSides(false));
}
void FtpUpload(benchmark::State& state)
{
    compare(state, "native-FtpUpload512MiB", ftpUploadSides(false));
}
void FtpsDownload(benchmark::State& state)
{
    compare(state, "native-FtpsDownload512MiB", ftpDownloadSides(true));
}
void FtpsUpload(benchmark::State& state)
{
    compare(state, "native-FtpsUpload512MiB", ftpUploadSides(true));
}

} // namespace

// The argument is the number of rounds (each side runs once a round).
BENCHMARK(SftpDownload)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
// Manual time makes the library report the value from SetIterationTime instead of the whole loop,
// which also contains the other clients' runs. One iteration keeps it from repeating all four
// rounds to reach its minimum time.
BENCHMARK(SftpUpload)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(FtpDownload)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(FtpUpload)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(FtpsDownload)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(FtpsUpload)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
