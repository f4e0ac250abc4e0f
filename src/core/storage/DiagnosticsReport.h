#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "core/logs/CrashRecord.h"
#include "core/logs/LogEntry.h"

namespace velkor {

// The diagnostics report ("velkor-report.json"): the system, how much is in the vault and open,
// the trusted host keys, the log, the crashes and the native library's two log files. It carries
// no secret: every text in it is cleaned of the secrets it is given, of private key blocks and of
// encrypted values before it is written.
namespace DiagnosticsReport {

inline QString defaultFileName()
{
    return QStringLiteral("velkor-report.json");
}
inline QString panicLogName()
{
    return QStringLiteral("velkor_native_panic.log");
}
inline QString vpnLogName()
{
    return QStringLiteral("velkor_native_vpn.log");
}

struct Input
{
    qint64 exportedAtMs = 0;
    int hosts = 0;
    int sshKeys = 0;
    int sessions = 0; // panes, not tabs
    QMap<QString, QString> knownHosts;
    QList<LogEntry> logs;       // oldest first
    QList<CrashRecord> crashes; // newest first
    QString panicLog;
    QString vpnLog;
    // Texts that must not appear in the report (the master key, passwords, passphrases, tokens).
    QStringList secrets;
};

// "windows" on Windows, else the kernel's name ("linux").
QString platformName();
QString platformVersion();

// The native log file of that name in the temporary folder.
QString nativeLogPath(const QString& fileName);
// The file's text as UTF-8, its last MiB when it is longer; "" when it is absent or cannot be
// read, and on POSIX also when it is a link, not a regular file, or another user's.
QString readNativeLog(const QString& path);

// Replaces each secret (of 4 characters or more), every private key block and every encrypted
// value with "[redacted]".
QString redact(const QString& text, const QStringList& secrets);

// The compact UTF-8 report.
QByteArray write(const Input& input);

} // namespace DiagnosticsReport

} // namespace velkor
