// Download and upload of one 512 MiB file over SFTP and FTP on loopback, through our engines and,
// interleaved run by run on the same files, through OpenSSH's sftp client and the curl command line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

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

constexpr qint64 kFileSize = 512ll << 20;

std::string str(const QString& s)
{
    return s.toStdString();
}

// Peers and files shared by every case of the run.
struct Fixture
{
    SshdPeer sshd;
    VsftpdPeer ftp;
    QTemporaryDir local; // where downloads land and uploads come from
    QString error;

    Fixture()
    {
        error = sshd.start();
        if (error.isEmpty())
            error = ftp.start();
        if (!error.isEmpty())
            return;
        // One source file the servers read (inside the FTP login folder, reachable over SFTP too).
        const QString source = remoteSource();
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly)) {
            error = QStringLiteral("cannot write ") + source;
            return;
        }
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
        for (qint64 done = 0; done < kFileSize; done += block.size())
            f.write(block);
        f.close();
        QFile::copy(source, upload());
        ftp.handOver();
        QFile::setPermissions(ftp.rootPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther | QFile::WriteOther);
    }

    QString remoteSource() const { return QDir(ftp.rootPath()).filePath(QStringLiteral("source.bin")); }
    QString remoteTarget(const QString& tag) const
    {
        return QDir(ftp.rootPath()).filePath(QStringLiteral("up-") + tag);
    }
    QString download(const QString& tag) const { return local.filePath(QStringLiteral("down-") + tag); }
    QString upload() const { return local.filePath(QStringLiteral("upload.bin")); }

    native::SshTarget sshTarget() const { return velkor::test::sshTarget(sshd); }
    native::FtpTarget ftpTarget() const
    {
        return {"127.0.0.1", ftp.port(), str(SshdPeer::userName()), str(SshdPeer::userPassword())};
    }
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
    QString ftpUrl(const QString& path) const
    {
        // An absolute path: "%2F" for the leading slash, as curl wants it.
        return QStringLiteral("ftp://127.0.0.1:%1/%2F").arg(ftp.port()) +
               QString::fromLatin1(QUrl::toPercentEncoding(path.mid(1), "/"));
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

bool sameSize(const QString& path)
{
    return QFileInfo(path).size() == kFileSize;
}

// One side of a comparison: a transfer from process start or connect to the last byte, and the
// file it must leave complete.
struct Side
{
    QString (*check)(const Fixture&);
    std::string (*transfer)(Fixture&);
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Both sides run by run in the order ABBA ABBA..., so drifting machine load hits them alike;
// each run times the same span (connect, authenticate with the same key, transfer, close).
// Reports min and median per side in ms and the ratio of medians (theirs / ours: above 1 is
// faster than the reference).
void compare(benchmark::State& state, const Side& ours, const Side& theirs)
{
    Fixture& f = fixture();
    if (!f.error.isEmpty()) {
        state.SkipWithError(str(f.error).c_str());
        return;
    }
    const int rounds = int(state.range(0));
    std::vector<double> times[2];
    for (auto _ : state) {
        for (int i = 0; i < 2 * rounds; ++i) {
            const int which = (i % 4 == 0 || i % 4 == 3) ? 0 : 1;
            const Side& side = which == 0 ? ours : theirs;
            QFile::remove(side.check(f));
            QElapsedTimer t;
            t.start();
            const std::string problem = side.transfer(f);
            const double ms = double(t.nsecsElapsed()) / 1e6;
            if (!problem.empty() || !sameSize(side.check(f))) {
                state.SkipWithError((problem.empty() ? "incomplete transfer" : problem).c_str());
                return;
            }
            times[which].push_back(ms);
        }
        state.SetIterationTime(median(times[0]) / 1e3);
    }
    const double oursMedian = median(times[0]);
    const double theirsMedian = median(times[1]);
    state.counters["ours_min_ms"] = *std::min_element(times[0].begin(), times[0].end());
    state.counters["ours_median_ms"] = oursMedian;
    state.counters["ref_min_ms"] = *std::min_element(times[1].begin(), times[1].end());
    state.counters["ref_median_ms"] = theirsMedian;
    state.counters["ratio"] = theirsMedian / oursMedian;
    state.counters["ours_MB/s"] = double(kFileSize) / 1e6 / (oursMedian / 1e3);
}

struct LocalFile
{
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
    LocalFile out(path);
    std::string error;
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
    b.close();
    QByteArray out;
    return runProgram(QStringLiteral("sftp"), f.sftpArgs(batch), &out, {}, 600000) == 0 ? std::string()
                                                                                        : out.toStdString();
}

std::string curl(QStringList args)
{
    QByteArray out;
    args = QStringList{QStringLiteral("-sS"), QStringLiteral("-u"),
                       SshdPeer::userName() + QLatin1Char(':') + SshdPeer::userPassword()} +
           args;
    return runProgram(QStringLiteral("curl"), args, &out, {}, 600000) == 0 ? std::string()
                                                                           : out.toStdString();
}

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

const Side kSftpDownloadOurs{
    [](const Fixture& f) { return f.download(QStringLiteral("sftp-velkor")); },
    [](Fixture& f) -> std::string {
        native::SftpSession s(keyTarget(f));
        return readInto(f.download(QStringLiteral("sftp-velkor")),
                        [&](const auto& sink) { s.readChunks(str(f.remoteSource()), 0, 262144, sink); });
    }};
const Side kSftpDownloadOpenSsh{
    [](const Fixture& f) { return f.download(QStringLiteral("sftp-openssh")); },
    [](Fixture& f) {
        return sftpBatch(
            f, QStringLiteral("get.batch"),
            QStringLiteral("get %1 %2\n").arg(f.remoteSource(), f.download(QStringLiteral("sftp-openssh"))));
    }};
const Side kSftpUploadOurs{[](const Fixture& f) { return f.remoteTarget(QStringLiteral("sftp-velkor")); },
                           [](Fixture& f) {
                               native::SftpSession s(keyTarget(f));
                               return uploadWith(s, f, QStringLiteral("sftp-velkor"));
                           }};
const Side kSftpUploadOpenSsh{
    [](const Fixture& f) { return f.remoteTarget(QStringLiteral("sftp-openssh")); },
    [](Fixture& f) {
        return sftpBatch(
            f, QStringLiteral("put.batch"),
            QStringLiteral("put %1 %2\n").arg(f.upload(), f.remoteTarget(QStringLiteral("sftp-openssh"))));
    }};
const Side kFtpDownloadOurs{
    [](const Fixture& f) { return f.download(QStringLiteral("ftp-velkor")); },
    [](Fixture& f) -> std::string {
        native::FtpSession s(f.ftpTarget(), {});
        return readInto(f.download(QStringLiteral("ftp-velkor")),
                        [&](const auto& sink) { s.readChunks(str(f.remoteSource()), 0, 262144, sink); });
    }};
const Side kFtpDownloadCurl{[](const Fixture& f) { return f.download(QStringLiteral("ftp-curl")); },
                            [](Fixture& f) {
                                return curl({QStringLiteral("-o"), f.download(QStringLiteral("ftp-curl")),
                                             f.ftpUrl(f.remoteSource())});
                            }};
const Side kFtpUploadOurs{[](const Fixture& f) { return f.remoteTarget(QStringLiteral("ftp-velkor")); },
                          [](Fixture& f) {
                              native::FtpSession s(f.ftpTarget(), {});
                              return uploadWith(s, f, QStringLiteral("ftp-velkor"));
                          }};
const Side kFtpUploadCurl{
    [](const Fixture& f) { return f.remoteTarget(QStringLiteral("ftp-curl")); },
    [](Fixture& f) {
        return curl({QStringLiteral("-T"), f.upload(), f.ftpUrl(f.remoteTarget(QStringLiteral("ftp-curl")))});
    }};

void SftpDownload(benchmark::State& state)
{
    compare(state, kSftpDownloadOurs, kSftpDownloadOpenSsh);
}
void SftpUpload(benchmark::State& state)
{
    compare(state, kSftpUploadOurs, kSftpUploadOpenSsh);
}
void FtpDownload(benchmark::State& state)
{
    compare(state, kFtpDownloadOurs, kFtpDownloadCurl);
}
void FtpUpload(benchmark::State& state)
{
    compare(state, kFtpUploadOurs, kFtpUploadCurl);
}

} // namespace

// The argument is the number of runs per side.
BENCHMARK(SftpDownload)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SftpUpload)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(FtpDownload)->Arg(6)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(FtpUpload)->Arg(6)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
