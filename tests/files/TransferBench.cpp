#include <QDirIterator>
#include <QUrl>

#include "FilesBenchFixture.h"
#include "files/FileTransfers.h"

// Transfers through the whole app (the session's transfer queue, its progress reports and dialog,
// the part file and the disk writes) beside the command-line clients, against the same sshd and
// vsftpd, in the same run, interleaved run by run:
// - one 512 MiB file downloaded and uploaded over SFTP (beside OpenSSH's sftp, lftp and curl), over
//   FTP and over FTP with explicit TLS (beside curl and lftp; a second vsftpd serves the same
//   folder over TLS, and no side checks its certificate);
// (Many small files and long folders: ManyFilesBench.cpp.)
// SFTP sides all log in with the same client key, FTP sides with the same password. Each run
// times connect, log in, transfer and close of the command-line clients; the app's session is open
// already, and its SFTP transfers reuse the login the session's listing left in the native
// library's pool (as in use), while every FTP transfer makes its own connection. So each client's
// connect alone (start, log in, one command that moves nothing, close) is timed after each of its
// runs, and every ratio is given with the client's connect and without it. Each case prints a
// RESULT line (scripts/bench.sh gathers them).

namespace velkor::test {
namespace {

constexpr qint64 bigSize = 512ll << 20;
constexpr int smallCount = 10000;
constexpr int smallSize = 1024;

struct Fixture : FilesBenchFixture
{
    // The same login folder over explicit TLS.
    VsftpdPeer ftps{{VsftpdPeer::Tls::Explicit, str("local_root=") + vsftpd.rootPath() + str("\n")}};
    WorkspaceState::SessionPtr ftpsSession;

    Fixture()
    {
        if (!failure.isEmpty())
            return;
        if (const QString why = ftps.start(); !why.isEmpty()) {
            failure = why;
            return;
        }
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
        for (const QString& path : {remote(str("source.bin")), local.filePath(str("upload.bin"))}) {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly)) {
                failure = str("cannot write ") + path;
                return;
            }
            for (qint64 done = 0; done < bigSize; done += block.size())
                f.write(block);
        }
        for (const QString& dir : {remote(str("small")), local.filePath(str("small"))}) {
            QDir().mkpath(dir);
            for (int i = 0; i < smallCount; ++i) {
                QFile f(QDir(dir).filePath(QStringLiteral("f%1.dat").arg(i, 5, 10, QLatin1Char('0'))));
                if (f.open(QIODevice::WriteOnly))
                    f.write(block.mid(i % 1000, smallSize));
            }
        }
        handOver();
    }

    void openApp()
    {
        FilesBenchFixture::openApp();
        if (failure.isEmpty())
            ftpsSession = open(ConnectionKind::Ftp, ftps.port(), true);
        // Both sessions show the folder of the files, as the user would before a download.
        if (sftpSession)
            await(browser(sftpSession).navigation().goToPath(vsftpd.rootPath()));
    }

    void closeApp()
    {
        ftpsSession.reset();
        FilesBenchFixture::closeApp();
    }

    QString lftpSftpSetup() const
    {
        return str("set sftp:connect-program \"ssh -a -x ") + sshOptions().join(QLatin1Char(' ')) +
               str("\"; open -u ") + SshdPeer::userName() + str(", -p ") + QString::number(sshd.port()) +
               str(" sftp://127.0.0.1; ");
    }
    QStringList curlSftp(const QString& path) const
    {
        return {str("-sS"),
                str("-k"),
                str("--key"),
                sshd.clientKeyPath(),
                str("--pubkey"),
                sshd.clientKeyPath() + str(".pub"),
                str("-u"),
                SshdPeer::userName() + QLatin1Char(':'),
                QStringLiteral("sftp://127.0.0.1:%1").arg(sshd.port()) + path};
    }
    QStringList curlFtp(const QString& path, bool tls = false) const
    {
        // An absolute path: "%2F" for the leading slash.
        const QStringList overTls{str("--ssl-reqd"), str("-k")};
        return (tls ? overTls : QStringList()) +
               QStringList{str("-sS"), str("-u"),
                           SshdPeer::userName() + QLatin1Char(':') + SshdPeer::userPassword(),
                           QStringLiteral("ftp://127.0.0.1:%1/%2F").arg(tls ? ftps.port() : vsftpd.port()) +
                               QString::fromLatin1(QUrl::toPercentEncoding(path.mid(1), "/"))};
    }
    // lftp up to the login, over TLS when asked (without checking the certificate, as every side).
    QString lftpSetup(bool tls) const
    {
        if (!tls)
            return lftpFtpSetup();
        return str("set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ssl:verify-certificate no; open "
                   "-u ") +
               SshdPeer::userName() + QLatin1Char(',') + SshdPeer::userPassword() + str(" -p ") +
               QString::number(ftps.port()) + str(" ftp://127.0.0.1; ");
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

QString tool(const QString& program, const QStringList& args)
{
    return Fixture::tool(program, args, 900000);
}

QString sftpBatch(const QString& line)
{
    return fixture().sftpBatch(line, 900000);
}

QString sizeIs(const QString& path, qint64 size)
{
    const qint64 got = QFileInfo(path).size();
    return got == size ? QString() : QStringLiteral("%1 holds %2 bytes, not %3").arg(path).arg(got).arg(size);
}

QString holdsSmallFiles(const QString& dir)
{
    int n = 0;
    for (QDirIterator it(dir, QDir::Files); it.hasNext(); it.next())
        ++n;
    return n == smallCount ? QString() : QStringLiteral("%1 holds %2 files").arg(dir).arg(n);
}

// The sides in runRounds' turns; the RESULT line (reportSides) goes to stdout.
void compare(benchmark::State& st, const std::string& job, const std::vector<BenchSide>& sides)
{
    Fixture& f = fixture();
    if (!f.failure.isEmpty()) {
        st.SkipWithError(qPrintable(f.failure));
        return;
    }
    // VELKOR_BENCH_ROUNDS overrides the registered number of rounds.
    f.openApp();
    if (!f.failure.isEmpty()) {
        st.SkipWithError(qPrintable(f.failure));
        return;
    }
    struct Close
    {
        Fixture& f;
        ~Close() { f.closeApp(); }
    } close{f};
    const int rounds = qEnvironmentVariableIntValue("VELKOR_BENCH_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("VELKOR_BENCH_ROUNDS")
                           : int(st.range(0));
    BenchCpu cpu;
    const std::optional<std::vector<std::vector<double>>> times = runRounds(st, rounds, sides, {}, &cpu);
    if (!times)
        return;
    std::printf("RESULT %s\n", reportSides(st, job, rounds, sides, *times, cpu).c_str());
    std::fflush(stdout);
}

// ---- Each client's connect alone.

QString sftpConnect()
{
    return sftpBatch(str("pwd"));
}
QString lftpSftpConnect()
{
    Fixture& f = fixture();
    return tool(str("lftp"), {str("-c"), f.lftpSftpSetup() + str("cd ") + f.vsftpd.rootPath()});
}
QString curlSftpConnect()
{
    // The login folder's listing: a few entries.
    return tool(str("curl"), fixture().curlSftp(fixture().vsftpd.rootPath() + QLatin1Char('/')) +
                                 QStringList{str("-o"), str("/dev/null")});
}
QString lftpFtpConnect(bool tls)
{
    Fixture& f = fixture();
    return tool(str("lftp"), {str("-c"), f.lftpSetup(tls) + str("cd ") + f.vsftpd.rootPath()});
}
QString curlFtpConnect(bool tls)
{
    // The file's size and time only: no data connection.
    return tool(str("curl"), fixture().curlFtp(fixture().remote(str("source.bin")), tls) +
                                 QStringList{str("-I"), str("-o"), str("/dev/null")});
}

// ---- The app's side.

QString appDownload(const WorkspaceState::SessionPtr& s, const QString& path, const QString& name)
{
    Fixture& f = fixture();
    FileBrowserSession& b = Fixture::browser(s);
    // The row of the listing, as "Download" takes it (a row without size or time makes it stat).
    RemoteEntry entry{name, path, false, bigSize, 0};
    for (const RemoteEntry& e : b.state().remoteEntries)
        if (e.name == name)
            entry = e;
    QString notice;
    auto c = QObject::connect(&b.transfers(), &FileTransfers::notice, f.view.get(),
                              [&](const QString& m, bool) { notice = m; });
    await(b.transfers().enqueueDownload(entry, false));
    QObject::disconnect(c);
    const QString target = f.downloads() + QLatin1Char('/') + name;
    if (notice != str("Saved to: ") + target)
        return str("the app said: ") + notice;
    return sizeIs(target, bigSize);
}

QString appUpload(const WorkspaceState::SessionPtr& s, const QString& localPath, const QString& folder,
                  const QString& landed)
{
    await(Fixture::browser(s).transfers().uploadLocalPaths({localPath}, folder));
    return QFileInfo(localPath).isDir() ? holdsSmallFiles(landed) : sizeIs(landed, bigSize);
}

// ---- The cases.

void SftpDownload512MiB(benchmark::State& st)
{
    Fixture& f = fixture();
    const QString source = f.remote(str("source.bin"));
    const QString out = f.local.filePath(str("down.bin"));
    compare(st, "SftpDownload512MiB",
            {{"app", [&] { removePath(f.downloads()); },
              [&] { return appDownload(f.sftpSession, source, str("source.bin")); }},
             {"openssh_sftp", [&] { removePath(out); },
              [&] {
                  const QString why = sftpBatch(QStringLiteral("get %1 %2").arg(source, out));
                  return why.isEmpty() ? sizeIs(out, bigSize) : why;
              },
              sftpConnect},
             {"lftp", [&] { removePath(out); },
              [&] {
                  const QString why =
                      tool(str("lftp"),
                           {str("-c"), f.lftpSftpSetup() + QStringLiteral("get %1 -o %2").arg(source, out)});
                  return why.isEmpty() ? sizeIs(out, bigSize) : why;
              },
              lftpSftpConnect},
             {"curl", [&] { removePath(out); },
              [&] {
                  const QString why = tool(str("curl"), f.curlSftp(source) + QStringList{str("-o"), out});
                  return why.isEmpty() ? sizeIs(out, bigSize) : why;
              },
              curlSftpConnect}});
}

void SftpUpload512MiB(benchmark::State& st)
{
    Fixture& f = fixture();
    const QString upload = f.local.filePath(str("upload.bin"));
    const QString landed = f.remote(str("up/upload.bin"));
    const auto clean = [&] { removePath(landed); };
    compare(st, "SftpUpload512MiB",
            {{"app", clean, [&] { return appUpload(f.sftpSession, upload, f.remote(str("up")), landed); }},
             {"openssh_sftp", clean,
              [&] {
                  const QString why = sftpBatch(QStringLiteral("put %1 %2").arg(upload, landed));
                  return why.isEmpty() ? sizeIs(landed, bigSize) : why;
              },
              sftpConnect},
             {"lftp", clean,
              [&] {
                  const QString why =
                      tool(str("lftp"), {str("-c"), f.lftpSftpSetup() +
                                                        QStringLiteral("put %1 -o %2").arg(upload, landed)});
                  return why.isEmpty() ? sizeIs(landed, bigSize) : why;
              },
              lftpSftpConnect},
             {"curl", clean,
              [&] {
                  const QString why = tool(str("curl"), f.curlSftp(landed) + QStringList{str("-T"), upload});
                  return why.isEmpty() ? sizeIs(landed, bigSize) : why;
              },
              curlSftpConnect}});
}

// Over FTP, or with TLS over the second server (the app's session for it logs in with TLS too).
void ftpDownload(benchmark::State& st, bool tls)
{
    Fixture& f = fixture();
    const QString source = f.remote(str("source.bin"));
    const QString out = f.local.filePath(str("down.bin"));
    compare(st, tls ? "FtpsDownload512MiB" : "FtpDownload512MiB",
            {{"app", [&] { removePath(f.downloads()); },
              [&] { return appDownload(tls ? f.ftpsSession : f.ftpSession, source, str("source.bin")); }},
             {"curl", [&] { removePath(out); },
              [&] {
                  const QString why = tool(str("curl"), f.curlFtp(source, tls) + QStringList{str("-o"), out});
                  return why.isEmpty() ? sizeIs(out, bigSize) : why;
              },
              [tls] { return curlFtpConnect(tls); }},
             {"lftp", [&] { removePath(out); },
              [&] {
                  const QString why =
                      tool(str("lftp"),
                           {str("-c"), f.lftpSetup(tls) + QStringLiteral("get %1 -o %2").arg(source, out)});
                  return why.isEmpty() ? sizeIs(out, bigSize) : why;
              },
              [tls] { return lftpFtpConnect(tls); }}});
}

void ftpUpload(benchmark::State& st, bool tls)
{
    Fixture& f = fixture();
    const QString upload = f.local.filePath(str("upload.bin"));
    const QString landed = f.remote(str("up/upload.bin"));
    const auto clean = [&] { removePath(landed); };
    compare(
        st, tls ? "FtpsUpload512MiB" : "FtpUpload512MiB",
        {{"app", clean,
          [&] { return appUpload(tls ? f.ftpsSession : f.ftpSession, upload, f.remote(str("up")), landed); }},
         {"curl", clean,
          [&] {
              const QString why = tool(str("curl"), f.curlFtp(landed, tls) + QStringList{str("-T"), upload});
              return why.isEmpty() ? sizeIs(landed, bigSize) : why;
          },
          [tls] { return curlFtpConnect(tls); }},
         {"lftp", clean,
          [&] {
              const QString why =
                  tool(str("lftp"),
                       {str("-c"), f.lftpSetup(tls) + QStringLiteral("put %1 -o %2").arg(upload, landed)});
              return why.isEmpty() ? sizeIs(landed, bigSize) : why;
          },
          [tls] { return lftpFtpConnect(tls); }}});
}

void FtpDownload512MiB(benchmark::State& st)
{
    ftpDownload(st, false);
}
void FtpUpload512MiB(benchmark::State& st)
{
    ftpUpload(st, false);
}
void FtpsDownload512MiB(benchmark::State& st)
{
    ftpDownload(st, true);
}
void FtpsUpload512MiB(benchmark::State& st)
{
    ftpUpload(st, true);
}

// The argument is the number of rounds (each side runs once a round).
BENCHMARK(SftpDownload512MiB)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SftpUpload512MiB)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FtpDownload512MiB)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FtpUpload512MiB)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FtpsDownload512MiB)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FtpsUpload512MiB)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velkor::test
