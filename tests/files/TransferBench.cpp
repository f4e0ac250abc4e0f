#include <QDirIterator>
#include <QUrl>

#include "FilesBenchFixture.h"
#include "files/FileTransfers.h"

// Transfers through the whole app (the session's transfer queue, its progress reports and dialog,
// the part file and the disk writes) beside the command-line clients, against the same sshd and
// vsftpd, in the same run, interleaved run by run:
// - one 512 MiB file downloaded and uploaded over SFTP (beside OpenSSH's sftp, lftp and curl) and
//   over FTP (beside curl and lftp);
// (Many small files and long folders: ManyFilesBench.cpp.)
// SFTP sides all log in with the same client key, FTP sides with the same password. Each run
// times connect, log in, transfer and close of the command-line clients; the app's session is open
// already, and its SFTP transfers reuse the login the session's listing left in the native
// library's pool (as in use), while every FTP transfer makes its own connection.

namespace velkor::test {
namespace {

constexpr qint64 bigSize = 512ll << 20;
constexpr int smallCount = 10000;
constexpr int smallSize = 1024;

struct Fixture : FilesBenchFixture
{
    Fixture()
    {
        if (!failure.isEmpty())
            return;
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
        // Both sessions show the folder of the files, as the user would before a download.
        if (sftpSession)
            await(browser(sftpSession).navigation().goToPath(vsftpd.rootPath()));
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
    QStringList curlFtp(const QString& path) const
    {
        // An absolute path: "%2F" for the leading slash.
        return {str("-sS"), str("-u"), SshdPeer::userName() + QLatin1Char(':') + SshdPeer::userPassword(),
                QStringLiteral("ftp://127.0.0.1:%1/%2F").arg(vsftpd.port()) +
                    QString::fromLatin1(QUrl::toPercentEncoding(path.mid(1), "/"))};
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

// Reports min and median per side in ms, and per peer the ratio of medians (peer / ours: above 1
// means the app is faster).
void compare(benchmark::State& st, const std::vector<BenchSide>& sides)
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
    const std::optional<std::vector<std::vector<double>>> times = runRounds(st, rounds, sides);
    if (!times)
        return;
    const double ours = median((*times)[0]);
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const std::string n = sides[i].name;
        const std::vector<double>& t = (*times)[i];
        st.counters[n + "_min_ms"] = *std::min_element(t.begin(), t.end());
        st.counters[n + "_median_ms"] = median(t);
        if (i > 0)
            st.counters[n + "_ratio"] = median(t) / ours;
    }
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
    compare(st, {{"app", [&] { removePath(f.downloads()); },
                  [&] { return appDownload(f.sftpSession, source, str("source.bin")); }},
                 {"openssh_sftp", [&] { removePath(out); },
                  [&] {
                      const QString why = sftpBatch(QStringLiteral("get %1 %2").arg(source, out));
                      return why.isEmpty() ? sizeIs(out, bigSize) : why;
                  }},
                 {"lftp", [&] { removePath(out); },
                  [&] {
                      const QString why =
                          tool(str("lftp"), {str("-c"), f.lftpSftpSetup() +
                                                            QStringLiteral("get %1 -o %2").arg(source, out)});
                      return why.isEmpty() ? sizeIs(out, bigSize) : why;
                  }},
                 {"curl", [&] { removePath(out); },
                  [&] {
                      const QString why = tool(str("curl"), f.curlSftp(source) + QStringList{str("-o"), out});
                      return why.isEmpty() ? sizeIs(out, bigSize) : why;
                  }}});
}

void SftpUpload512MiB(benchmark::State& st)
{
    Fixture& f = fixture();
    const QString upload = f.local.filePath(str("upload.bin"));
    const QString landed = f.remote(str("up/upload.bin"));
    const auto clean = [&] { removePath(landed); };
    compare(st,
            {{"app", clean, [&] { return appUpload(f.sftpSession, upload, f.remote(str("up")), landed); }},
             {"openssh_sftp", clean,
              [&] {
                  const QString why = sftpBatch(QStringLiteral("put %1 %2").arg(upload, landed));
                  return why.isEmpty() ? sizeIs(landed, bigSize) : why;
              }},
             {"lftp", clean,
              [&] {
                  const QString why =
                      tool(str("lftp"), {str("-c"), f.lftpSftpSetup() +
                                                        QStringLiteral("put %1 -o %2").arg(upload, landed)});
                  return why.isEmpty() ? sizeIs(landed, bigSize) : why;
              }},
             {"curl", clean, [&] {
                  const QString why = tool(str("curl"), f.curlSftp(landed) + QStringList{str("-T"), upload});
                  return why.isEmpty() ? sizeIs(landed, bigSize) : why;
              }}});
}

void FtpDownload512MiB(benchmark::State& st)
{
    Fixture& f = fixture();
    const QString source = f.remote(str("source.bin"));
    const QString out = f.local.filePath(str("down.bin"));
    compare(st, {{"app", [&] { removePath(f.downloads()); },
                  [&] { return appDownload(f.ftpSession, source, str("source.bin")); }},
                 {"curl", [&] { removePath(out); },
                  [&] {
                      const QString why = tool(str("curl"), f.curlFtp(source) + QStringList{str("-o"), out});
                      return why.isEmpty() ? sizeIs(out, bigSize) : why;
                  }},
                 {"lftp", [&] { removePath(out); },
                  [&] {
                      const QString why =
                          tool(str("lftp"), {str("-c"), f.lftpFtpSetup() +
                                                            QStringLiteral("get %1 -o %2").arg(source, out)});
                      return why.isEmpty() ? sizeIs(out, bigSize) : why;
                  }}});
}

void FtpUpload512MiB(benchmark::State& st)
{
    Fixture& f = fixture();
    const QString upload = f.local.filePath(str("upload.bin"));
    const QString landed = f.remote(str("up/upload.bin"));
    const auto clean = [&] { removePath(landed); };
    compare(st,
            {{"app", clean, [&] { return appUpload(f.ftpSession, upload, f.remote(str("up")), landed); }},
             {"curl", clean,
              [&] {
                  const QString why = tool(str("curl"), f.curlFtp(landed) + QStringList{str("-T"), upload});
                  return why.isEmpty() ? sizeIs(landed, bigSize) : why;
              }},
             {"lftp", clean, [&] {
                  const QString why =
                      tool(str("lftp"), {str("-c"), f.lftpFtpSetup() +
                                                        QStringLiteral("put %1 -o %2").arg(upload, landed)});
                  return why.isEmpty() ? sizeIs(landed, bigSize) : why;
              }}});
}

// The argument is the number of rounds (each side runs once a round).
BENCHMARK(SftpDownload512MiB)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SftpUpload512MiB)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FtpDownload512MiB)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FtpUpload512MiB)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velkor::test
