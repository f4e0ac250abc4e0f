// Download and upload of one 512 MiB file over SFTP and FTP on loopback, through our engines and,
// in the same run and on the same files, through OpenSSH's sftp client and the curl command line.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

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

std::string str(const QString& s) { return s.toStdString(); }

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
        QFile::setPermissions(ftp.rootPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                  | QFile::ReadOther | QFile::ExeOther | QFile::WriteOther);
    }

    QString remoteSource() const { return QDir(ftp.rootPath()).filePath(QStringLiteral("source.bin")); }
    QString remoteTarget(const QString& tag) const { return QDir(ftp.rootPath()).filePath(QStringLiteral("up-") + tag); }
    QString download(const QString& tag) const { return local.filePath(QStringLiteral("down-") + tag); }
    QString upload() const { return local.filePath(QStringLiteral("upload.bin")); }

    native::SshTarget sshTarget() const { return velkor::test::sshTarget(sshd); }
    native::FtpTarget ftpTarget() const
    {
        return {"127.0.0.1", ftp.port(), str(SshdPeer::userName()), str(SshdPeer::userPassword())};
    }
    QStringList sftpArgs(const QString& batchFile) const
    {
        return {QStringLiteral("-q"), QStringLiteral("-b"), batchFile, QStringLiteral("-i"), sshd.clientKeyPath(),
                QStringLiteral("-P"), QString::number(sshd.port()), QStringLiteral("-o"),
                QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                QStringLiteral("UserKnownHostsFile=/dev/null"), SshdPeer::userName() + QStringLiteral("@127.0.0.1")};
    }
    QString ftpUrl(const QString& path) const
    {
        // An absolute path: "%2F" for the leading slash, as curl wants it.
        return QStringLiteral("ftp://127.0.0.1:%1/%2F").arg(ftp.port())
               + QString::fromLatin1(QUrl::toPercentEncoding(path.mid(1), "/"));
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

bool sameSize(const QString& path) { return QFileInfo(path).size() == kFileSize; }

// Runs one transfer per iteration, timed by the wall clock, and reports bytes per second.
template<typename Transfer>
void run(benchmark::State& state, const QString& check, Transfer transfer)
{
    Fixture& f = fixture();
    if (!f.error.isEmpty()) {
        state.SkipWithError(str(f.error).c_str());
        return;
    }
    for (auto _ : state) {
        QFile::remove(check);
        QElapsedTimer t;
        t.start();
        const std::string problem = transfer(f);
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        if (!problem.empty() || !sameSize(check)) {
            state.SkipWithError((problem.empty() ? "incomplete transfer" : problem).c_str());
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(kFileSize) / 1e6 * state.iterations(),
                                                benchmark::Counter::kIsRate);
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

void SftpDownload_Velkor(benchmark::State& state)
{
    run(state, fixture().download(QStringLiteral("sftp-velkor")), [](Fixture& f) -> std::string {
        native::SftpSession s(f.sshTarget());
        LocalFile out(f.download(QStringLiteral("sftp-velkor")));
        std::string error;
        s.readChunks(str(f.remoteSource()), 0, 262144, [&](const native::DownloadChunk& c) {
            if (c.done && !c.success)
                error = c.error.value_or("failed");
            else if (!c.done)
                std::fwrite(c.chunk.data(), 1, c.chunk.size(), out.f);
            return true;
        });
        return error;
    });
}

void SftpDownload_OpenSsh(benchmark::State& state)
{
    run(state, fixture().download(QStringLiteral("sftp-openssh")), [](Fixture& f) -> std::string {
        const QString batch = f.local.filePath(QStringLiteral("get.batch"));
        QFile b(batch);
        b.open(QIODevice::WriteOnly);
        b.write(QStringLiteral("get %1 %2\n").arg(f.remoteSource(), f.download(QStringLiteral("sftp-openssh"))).toUtf8());
        b.close();
        QByteArray out;
        return runProgram(QStringLiteral("sftp"), f.sftpArgs(batch), &out, {}, 600000) == 0 ? std::string()
                                                                                          : out.toStdString();
    });
}

void SftpUpload_Velkor(benchmark::State& state)
{
    run(state, fixture().remoteTarget(QStringLiteral("sftp-velkor")), [](Fixture& f) -> std::string {
        native::SftpSession s(f.sshTarget());
        std::string error;
        s.upload({str(f.upload())}, {str(f.remoteTarget(QStringLiteral("sftp-velkor")))},
                 [&](const native::TransferProgress& p) {
                     if (p.done && !p.success)
                         error = p.error.value_or("failed");
                     return true;
                 });
        return error;
    });
}

void SftpUpload_OpenSsh(benchmark::State& state)
{
    run(state, fixture().remoteTarget(QStringLiteral("sftp-openssh")), [](Fixture& f) -> std::string {
        const QString batch = f.local.filePath(QStringLiteral("put.batch"));
        QFile b(batch);
        b.open(QIODevice::WriteOnly);
        b.write(QStringLiteral("put %1 %2\n").arg(f.upload(), f.remoteTarget(QStringLiteral("sftp-openssh"))).toUtf8());
        b.close();
        QByteArray out;
        return runProgram(QStringLiteral("sftp"), f.sftpArgs(batch), &out, {}, 600000) == 0 ? std::string()
                                                                                          : out.toStdString();
    });
}

void FtpDownload_Velkor(benchmark::State& state)
{
    run(state, fixture().download(QStringLiteral("ftp-velkor")), [](Fixture& f) -> std::string {
        native::FtpSession s(f.ftpTarget(), {});
        LocalFile out(f.download(QStringLiteral("ftp-velkor")));
        std::string error;
        s.readChunks(str(f.remoteSource()), 0, 262144, [&](const native::DownloadChunk& c) {
            if (c.done && !c.success)
                error = c.error.value_or("failed");
            else if (!c.done)
                std::fwrite(c.chunk.data(), 1, c.chunk.size(), out.f);
            return true;
        });
        return error;
    });
}

void FtpDownload_Curl(benchmark::State& state)
{
    run(state, fixture().download(QStringLiteral("ftp-curl")), [](Fixture& f) -> std::string {
        QByteArray out;
        const QStringList args{QStringLiteral("-sS"), QStringLiteral("-u"),
                               SshdPeer::userName() + QLatin1Char(':') + SshdPeer::userPassword(),
                               QStringLiteral("-o"), f.download(QStringLiteral("ftp-curl")), f.ftpUrl(f.remoteSource())};
        return runProgram(QStringLiteral("curl"), args, &out, {}, 600000) == 0 ? std::string() : out.toStdString();
    });
}

void FtpUpload_Velkor(benchmark::State& state)
{
    run(state, fixture().remoteTarget(QStringLiteral("ftp-velkor")), [](Fixture& f) -> std::string {
        native::FtpSession s(f.ftpTarget(), {});
        std::string error;
        s.upload({str(f.upload())}, {str(f.remoteTarget(QStringLiteral("ftp-velkor")))},
                 [&](const native::TransferProgress& p) {
                     if (p.done && !p.success)
                         error = p.error.value_or("failed");
                     return true;
                 });
        return error;
    });
}

void FtpUpload_Curl(benchmark::State& state)
{
    run(state, fixture().remoteTarget(QStringLiteral("ftp-curl")), [](Fixture& f) -> std::string {
        QByteArray out;
        const QStringList args{QStringLiteral("-sS"), QStringLiteral("-u"),
                               SshdPeer::userName() + QLatin1Char(':') + SshdPeer::userPassword(),
                               QStringLiteral("-T"), f.upload(), f.ftpUrl(f.remoteTarget(QStringLiteral("ftp-curl")))};
        return runProgram(QStringLiteral("curl"), args, &out, {}, 600000) == 0 ? std::string() : out.toStdString();
    });
}

} // namespace

// Each pair runs back to back so both sides see the same machine load.
BENCHMARK(SftpDownload_Velkor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SftpDownload_OpenSsh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SftpUpload_Velkor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SftpUpload_OpenSsh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FtpDownload_Velkor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FtpDownload_Curl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FtpUpload_Velkor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FtpUpload_Curl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
