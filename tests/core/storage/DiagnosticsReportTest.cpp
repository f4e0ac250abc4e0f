#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>

#include <unistd.h>
#endif

#include <nlohmann/json.hpp>

#include <QFile>
#include <QTemporaryDir>

#include "core/storage/DiagnosticsReport.h"

namespace velkor::test {

namespace {

LogEntry entry(const QString& message, LogLevel level = LogLevel::Info)
{
    return LogEntry({.id = QStringLiteral("1-0"),
                     .timestampMs = 5,
                     .level = level,
                     .kind = LogKind::SshError,
                     .message = message});
}

} // namespace

TEST(DiagnosticsReport, HoldsItsKeysInOrderWithCountsLogsAndCrashes)
{
    DiagnosticsReport::Input input;
    input.exportedAtMs = 77;
    input.hosts = 3;
    input.sshKeys = 1;
    input.sessions = 3;
    input.knownHosts = {{QStringLiteral("h:22"), QStringLiteral("SHA256:x")}};
    input.logs = {entry(QStringLiteral("first")), entry(QStringLiteral("second"), LogLevel::Error)};
    input.crashes = {CrashRecord({.timestampMs = 9,
                                  .kind = QStringLiteral("zone"),
                                  .message = QStringLiteral("boom"),
                                  .stack = QStringLiteral("#0 f")})};
    input.panicLog = QStringLiteral("panic line\n");
    const Json json = Json::parse(DiagnosticsReport::write(input).toStdString());

    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "exportedAtMs", "environment", "counts",
                                              "knownHosts", "logs", "crashes", "native"}));
    EXPECT_EQ(json["counts"], (Json{{"hosts", 3}, {"sshKeys", 1}, {"sessions", 3}, {"knownHosts", 1}}));
    EXPECT_EQ(json["knownHosts"]["h:22"], "SHA256:x");
    ASSERT_EQ(json["logs"].size(), 2u);
    EXPECT_EQ(json["logs"][0]["message"], "first");
    EXPECT_EQ(json["logs"][1]["level"], "error");
    EXPECT_EQ(json["crashes"][0]["kind"], "zone");
    EXPECT_EQ(json["native"], (Json{{"panicLog", "panic line\n"}, {"vpnLog", ""}}));
    EXPECT_FALSE(json["environment"]["platform"].get<std::string>().empty());
}

TEST(DiagnosticsReport, CarriesNoSecret)
{
    DiagnosticsReport::Input input;
    input.secrets = {QStringLiteral("hunter2!"), QStringLiteral("my master key"), QStringLiteral("ab")};
    input.logs = {
        entry(QStringLiteral("auth with hunter2! failed")),
        entry(QStringLiteral(
            "key -----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY----- used")),
        entry(QStringLiteral("stored velkor-enc-v1|c2FsdA==|bm9uY2U=|Y3Q=|dGFn as is"))};
    input.crashes = {CrashRecord({.kind = QStringLiteral("zone"),
                                  .message = QStringLiteral("set my master key"),
                                  .stack = QStringLiteral("hunter2!")})};
    input.vpnLog = QStringLiteral("PrivateKey = hunter2!");
    const QByteArray report = DiagnosticsReport::write(input);
    for (const char* secret : {"hunter2!", "my master key", "AAAA", "c2FsdA=="})
        EXPECT_FALSE(report.contains(secret)) << secret;
    EXPECT_TRUE(report.contains("auth with [redacted] failed"));
    EXPECT_TRUE(report.contains("key [redacted] used"));
}

TEST(DiagnosticsReport, NativeLogsReadAsTextOrEmpty)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(DiagnosticsReport::panicLogName());
    EXPECT_EQ(DiagnosticsReport::readNativeLog(path), QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("thread panicked \xc3\xa9\n");
    file.close();
    EXPECT_EQ(DiagnosticsReport::readNativeLog(path), QStringLiteral("thread panicked é\n"));
    EXPECT_TRUE(DiagnosticsReport::nativeLogPath(DiagnosticsReport::vpnLogName())
                    .endsWith(QStringLiteral("velkor_native_vpn.log")));
}

#ifndef Q_OS_WIN
// The logs' folder is shared with every user: what another one put at a log's name is not read.
TEST(DiagnosticsReport, NativeLogsThatAreLinksFifosOrAnotherUsersAreNotRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(DiagnosticsReport::panicLogName());
    const QString ours = dir.filePath(QStringLiteral("vault.json"));
    QFile target(ours);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("a file of ours");
    target.close();
    ASSERT_TRUE(QFile::link(ours, path));
    EXPECT_EQ(DiagnosticsReport::readNativeLog(path), QString()) << "a link is not followed";
    QFile::remove(path);

    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0666), 0);
    EXPECT_EQ(DiagnosticsReport::readNativeLog(path), QString()) << "a FIFO is not waited on";
    QFile::remove(path);

    QFile big(path);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(3 << 20, 'a'));
    big.write("the newest line\n");
    big.close();
    const QString tail = DiagnosticsReport::readNativeLog(path);
    EXPECT_EQ(tail.size(), 1 << 20) << "the last MiB only";
    EXPECT_TRUE(tail.endsWith(QStringLiteral("the newest line\n")));

    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file to another user";
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    EXPECT_EQ(DiagnosticsReport::readNativeLog(path), QString()) << "another user's file";
}
#endif

} // namespace velkor::test
