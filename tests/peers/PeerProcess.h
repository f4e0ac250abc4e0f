#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>

namespace velkor::test {

// A free TCP port on 127.0.0.1 (bound and released; the peer binds it right after).
quint16 freeLocalPort();
// True once something accepts TCP connections on 127.0.0.1:port.
bool waitForPort(quint16 port, int timeoutMs = 10000);
// The same on another local address ("::1", "127.0.0.2"); an empty one is 127.0.0.1.
bool waitForPortAt(const QString& address, quint16 port, int timeoutMs = 10000);
// Runs a program to its end; returns its exit code (-1 when it could not start), output in *out.
// extraEnv: "NAME=value" entries added to the environment.
int runProgram(const QString& program, const QStringList& args, QByteArray* out = nullptr,
               const QByteArray& stdinData = {}, int timeoutMs = 60000, const QStringList& extraEnv = {});
bool isRoot();
// Every process below pid (servers that fork a process per connection), found through /proc.
QList<qint64> descendantsOf(qint64 pid);
void killProcesses(const QList<qint64>& pids);

// A server process owned by a test: started with an argument list, stopped by its pid.
class PeerProcess
{
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Output goes to logPath (a pipe nobody reads would fill up and stall a chatty server).
    bool start(const QString& program, const QStringList& args, const QString& logPath,
               const QStringList& extraEnv = {});
    void stop();
    bool running() const;
    qint64 pid() const;
    // Waits for the process to end by itself; its exit code, or -1 (still running, killed, never started).
    int waitForExit(int timeoutMs);
    // What the process wrote so far (stdout and stderr merged), for failure messages.
    QByteArray output() const;

private:
    mutable pid_t m_pid = -1; // -1 once reaped
    mutable int m_status = -1;
    QString m_logPath;
};

} // namespace velkor::test
