#include "peers/PeerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QMultiHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace velkor::test {

namespace {

// Tests run in parallel processes, and a port released here can be handed to another test before
// our peer binds it: that peer then fails to listen while ours answers in its place. A lock per
// port, held until this process ends, keeps a port to one test process at a time.
bool reservePort(quint16 port)
{
    // Shared by every test process, whoever made it first.
    static const QByteArray folder = [] {
        const QByteArray path = QDir::tempPath().toLocal8Bit() + "/velkor-test-ports";
        ::mkdir(path.constData(), 01777);
        ::chmod(path.constData(), 01777);
        return path;
    }();
    const QByteArray path = folder + '/' + QByteArray::number(port);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return true; // no place for locks: fall back to the kernel's choice alone
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true; // the descriptor stays open: the lock goes when the process does
}

} // namespace

quint16 freeLocalPort()
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0))
            return 0;
        const quint16 port = server.serverPort();
        server.close();
        if (reservePort(port))
            return port;
    }
    return 0;
}

bool waitForPort(quint16 port, int timeoutMs)
{
    return waitForPortAt(QString(), port, timeoutMs);
}

bool waitForPortAt(const QString& address, quint16 port, int timeoutMs)
{
    const QHostAddress at = address.isEmpty() ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(address);
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QTcpSocket socket;
        socket.connectToHost(at, port);
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    return false;
}

namespace {

// Children start through posix_spawn, not QProcess: QProcess starts them with a clone that shares
// this process's memory until exec and runs intercepted calls meanwhile, which leaves
// ThreadSanitizer's bookkeeping broken for the rest of the run (it then reports races that are none).
QByteArrayList environmentWith(const QStringList& extraEnv)
{
    QMap<QByteArray, QByteArray> env;
    for (char** e = environ; *e; ++e) {
        const QByteArray kv(*e);
        env.insert(kv.left(kv.indexOf('=')), kv);
    }
    for (const QString& kv : extraEnv) {
        const QByteArray bytes = kv.toLocal8Bit();
        env.insert(bytes.left(bytes.indexOf('=')), bytes);
    }
    return env.values();
}

// Starts program (looked up in PATH) with stdin from inFd and stdout and stderr to outFd, a pipe when
// errorsOpenedApart.
pid_t spawnChild(const QString& program, const QStringList& args, const QStringList& extraEnv, int inFd,
                 int outFd, bool errorsOpenedApart = false)
{
    QByteArrayList argBytes{program.toLocal8Bit()};
    for (const QString& a : args)
        argBytes.append(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    QByteArrayList envBytes = environmentWith(extraEnv);
    std::vector<char*> envp;
    for (QByteArray& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inFd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    // Apart, stderr goes to the same pipe through an open of its own: a child that makes its stderr
    // non-blocking (ssh under sftp does) would otherwise make stdout non-blocking too, and the
    // output written while the pipe is full would be lost.
    if (errorsOpenedApart)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/proc/self/fd/1", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, outFd, STDERR_FILENO);
    // A server starts with no signal blocked or ignored, whatever this process set for itself.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// Reaps pid if it has ended; its wait status goes to *status.
bool reaped(pid_t pid, int* status)
{
    for (;;) {
        const pid_t r = ::waitpid(pid, status, WNOHANG);
        if (r == pid)
            return true;
        if (r < 0 && errno == EINTR)
            continue;
        // Gone without a status to give (reaped elsewhere): ended all the same.
        return r < 0;
    }
}

bool waitChild(pid_t pid, int timeoutMs, int* status)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!reaped(pid, status)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

int exitCodeOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int runProgram(const QString& program, const QStringList& args, QByteArray* out, const QByteArray& stdinData,
               int timeoutMs, const QStringList& extraEnv)
{
    int in[2];
    int output[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return -1;
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return -1;
    }
    const pid_t pid = spawnChild(program, args, extraEnv, in[0], output[1], true);
    ::close(in[0]);
    ::close(output[1]);
    if (pid < 0) {
        ::close(in[1]);
        ::close(output[0]);
        return -1;
    }
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    ::fcntl(output[0], F_SETFL, O_NONBLOCK);
    // Readable once the child has ended, so its end wakes the wait below at once.
    const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // The child's stdin is fed as it reads; a child that never reads must not stall the test.
    qsizetype written = 0;
    int writeFd = in[1];
    if (stdinData.isEmpty()) {
        ::close(writeFd);
        writeFd = -1;
    }
    QByteArray collected;
    const auto drain = [&] {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(output[0], buf, sizeof buf);
            if (n > 0)
                collected.append(buf, n);
            else if (n < 0 && errno == EINTR)
                continue;
            else
                return n == 0;
        }
    };
    QDeadlineTimer deadline(timeoutMs);
    int status = 0;
    bool ended = false;
    bool outputClosed = false;
    while (!ended) {
        // A closed output is left out (a negative fd): its hang-up would wake every poll at once.
        pollfd fds[3] = {
            {outputClosed ? -1 : output[0], POLLIN, 0}, {exited, POLLIN, 0}, {writeFd, POLLOUT, 0}};
        ::poll(fds, writeFd >= 0 ? 3 : 2, 10);
        if (!outputClosed && drain())
            outputClosed = true;
        if (writeFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = ::write(writeFd, stdinData.constData() + written, stdinData.size() - written);
            if (n > 0)
                written += n;
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == stdinData.size()) {
                ::close(writeFd);
                writeFd = -1;
            }
        }
        // The end of the process is what counts: a daemon it left behind may hold the output open.
        ended = reaped(pid, &status);
        if (!ended && deadline.hasExpired()) {
            ::kill(pid, SIGKILL);
            waitChild(pid, 10000, &status);
            if (writeFd >= 0)
                ::close(writeFd);
            ::close(output[0]);
            if (exited >= 0)
                ::close(exited);
            return -1;
        }
    }
    if (exited >= 0)
        ::close(exited);
    drain();
    if (writeFd >= 0)
        ::close(writeFd);
    ::close(output[0]);
    if (out)
        *out = collected;
    return exitCodeOf(status);
}

bool isRoot()
{
    return ::geteuid() == 0;
}

// Every process below pid, found through /proc.
QList<qint64> descendantsOf(qint64 pid)
{
    QList<qint64> found;
    if (pid <= 0)
        return found;
    QMultiHash<qint64, qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& e : entries) {
        bool ok = false;
        const qint64 child = e.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (comm) state ppid ...": comm may hold blanks, so read after the last ')'.
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1)
            children.insert(rest.at(1).toLongLong(), child);
    }
    QList<qint64> queue{pid};
    while (!queue.isEmpty()) {
        const qint64 p = queue.takeFirst();
        for (qint64 c : children.values(p)) {
            found.append(c);
            queue.append(c);
        }
    }
    return found;
}

void killProcesses(const QList<qint64>& pids)
{
    for (qint64 pid : pids)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

PeerProcess::~PeerProcess()
{
    stop();
}

bool PeerProcess::start(const QString& program, const QStringList& args, const QString& logPath,
                        const QStringList& extraEnv)
{
    stop();
    m_logPath = logPath;
    m_status = -1;
    const int log =
        ::open(QFile::encodeName(logPath).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log >= 0 && null >= 0)
        m_pid = spawnChild(program, args, extraEnv, null, log);
    if (log >= 0)
        ::close(log);
    if (null >= 0)
        ::close(null);
    return m_pid > 0;
}

void PeerProcess::stop()
{
    if (!running())
        return;
    int status = 0;
    ::kill(m_pid, SIGTERM);
    if (!waitChild(m_pid, 3000, &status)) {
        ::kill(m_pid, SIGKILL);
        waitChild(m_pid, 3000, &status);
    }
    m_pid = -1;
}

bool PeerProcess::running() const
{
    if (m_pid > 0 && reaped(m_pid, &m_status))
        m_pid = -1;
    return m_pid > 0;
}

int PeerProcess::waitForExit(int timeoutMs)
{
    if (m_pid > 0 && waitChild(m_pid, timeoutMs, &m_status))
        m_pid = -1;
    return m_pid > 0 || m_status < 0 ? -1 : exitCodeOf(m_status);
}

qint64 PeerProcess::pid() const
{
    return running() ? m_pid : 0;
}

QByteArray PeerProcess::output() const
{
    QFile f(m_logPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace velkor::test
