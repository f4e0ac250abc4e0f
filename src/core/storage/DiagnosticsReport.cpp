/*
 * Gathers the system's name, counts, logs and crashes into one JSON document, and reads the native
 * logs that go into it. The caller fetches those logs with nativeLogPath() and readNativeLog(),
 * puts them in Input with the list of secrets, and calls write(). Log messages, crash messages,
 * stacks and native logs pass through redact() there, before the JSON is turned into text.
 */
#include "core/storage/DiagnosticsReport.h"

#include <algorithm>

#ifndef _WIN32
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>
#endif

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

#include "core/model/JsonFieldReader.h"
#include "platform/KnownFolders.h"

namespace velkor::DiagnosticsReport {
namespace {

// The newest part of a native log is what explains a failure; a log that grew without end must
// not make the report as large.
constexpr qint64 kMaxNativeLogBytes = 1 << 20;

} // namespace

QString platformName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return QSysInfo::kernelType();
#endif
}

QString platformVersion()
{
    return QSysInfo::prettyProductName();
}

QString nativeLogPath(const QString& fileName)
{
    return QDir::toNativeSeparators(KnownFolders::tempFolder() + QLatin1Char('/') + fileName);
}

QString readNativeLog(const QString& path)
{
#ifdef Q_OS_WIN
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    // A 3 MiB log is read from offset 2 MiB. The start may fall inside a character, which then
    // decodes to replacement characters.
    if (size > kMaxNativeLogBytes)
        file.seek(size - kMaxNativeLogBytes);
    return QString::fromUtf8(file.read(kMaxNativeLogBytes));
#else
    // The logs sit in the shared temporary folder under fixed names: what another user put there
    // (a link to one of our files, a FIFO, a file of theirs) is not read into the report.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    // A link as the last part of the path ends here, because O_NOFOLLOW makes the open fail. A
    // FIFO does open, as O_NONBLOCK keeps the call from waiting for a writer, and is turned away
    // by S_ISREG below.
    if (fd < 0)
        return {};
    QByteArray bytes;
    struct stat st = {};
    // The checks ask the open descriptor, not the path, so the file checked is the file read even
    // if the name is replaced in between.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
        const qint64 from = std::max<qint64>(0, qint64(st.st_size) - kMaxNativeLogBytes);
        QFile file;
        // A QFile opened on a descriptor does not close it by default; the ::close() below does,
        // after this object is gone.
        if (file.open(fd, QIODevice::ReadOnly) && file.seek(from))
            bytes = file.read(kMaxNativeLogBytes);
    }
    ::close(fd);
    return QString::fromUtf8(bytes);
#endif
}

QString redact(const QString& text, const QStringList& secrets)
{
    // The lazy match stops at the first END line, so text between two keys survives. A block
    // without an END line, as in a log cut short, is removed up to the end of the text.
    static const QRegularExpression pemBlock(
        QStringLiteral("-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----.*?(-----END [A-Z0-9 ]*PRIVATE KEY-----|$)"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression encrypted(QStringLiteral("velkor-enc-v1\\|[A-Za-z0-9_=|-]*"));
    const QString redacted = QStringLiteral("[redacted]");
    QString out = text;
    // Longest first, so that a secret holding another is not left half shown.
    QStringList ordered = secrets;
    // With "abcd" and "abcdef" both secret, taking the short one first would leave "[redacted]ef".
    std::sort(ordered.begin(), ordered.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& secret : ordered) {
        // An empty secret would match between all characters, and one of a letter or two would
        // match inside ordinary words.
        if (secret.size() >= 4)
            out.replace(secret, redacted);
    }
    out.replace(pemBlock, redacted);
    out.replace(encrypted, redacted);
    return out;
}

QByteArray write(const Input& input)
{
    // Cleaning works on the plain text, before dump() escapes it: a secret holding a quote or a
    // backslash would no longer match afterwards.
    auto clean = [&input](const QString& text) { return toJsonText(redact(text, input.secrets)); };
    Json json = Json::object();
    json["version"] = 1;
    json["exportedAtMs"] = input.exportedAtMs;
    // A braced list made only of pairs that start with a string becomes an object, not an array.
    json["environment"] =
        Json{{"platform", toJsonText(platformName())}, {"platformVersion", toJsonText(platformVersion())}};
    json["counts"] = Json{{"hosts", input.hosts},
                          {"sshKeys", input.sshKeys},
                          {"sessions", input.sessions},
                          {"knownHosts", input.knownHosts.size()}};
    // Created as an object so that an empty map is written as {} and not as null; the arrays below
    // start the same way for [].
    Json knownHosts = Json::object();
    for (auto it = input.knownHosts.cbegin(); it != input.knownHosts.cend(); ++it)
        knownHosts[it.key().toStdString()] = toJsonText(it.value());
    json["knownHosts"] = std::move(knownHosts);
    Json logs = Json::array();
    for (const LogEntry& entry : input.logs) {
        Json item = entry.toJson();
        // Overwrites the raw message that toJson() put in. Another free text added to that JSON
        // would need the same treatment here.
        item["message"] = clean(entry.message());
        logs.push_back(std::move(item));
    }
    json["logs"] = std::move(logs);
    Json crashes = Json::array();
    for (const CrashRecord& record : input.crashes) {
        Json item = record.toJson();
        item["message"] = clean(record.message());
        item["stack"] = clean(record.stack());
        crashes.push_back(std::move(item));
    }
    json["crashes"] = std::move(crashes);
    json["native"] = Json{{"panicLog", clean(input.panicLog)}, {"vpnLog", clean(input.vpnLog)}};
    return QByteArray::fromStdString(json.dump());
}

} // namespace velkor::DiagnosticsReport
