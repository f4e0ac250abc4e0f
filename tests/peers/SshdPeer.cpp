/*
 * Runs a private sshd for tests, with its config, host key and client keys in a temporary folder.
 * start() makes sure the login user exists, creates keys and picks a port on the first run, writes
 * sshd_config and then reads sshd's log until it says it listens. Later starts reuse the port and
 * keys, which lets replaceHostKey() swap the server's identity under clients that already know the
 * address. The user accounts are system-wide and shared between test processes, so their set-up is
 * guarded by a lock file.
 */
#include "peers/SshdPeer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

namespace velkor::test {
namespace {

// sshd insists on being started by its absolute path, which both branches give. The fixed path
// comes first because /usr/sbin may be absent from PATH.
QString sshdPath()
{
    const QString p = QStringLiteral("/usr/sbin/sshd");
    return QFileInfo::exists(p) ? p : QStandardPaths::findExecutable(QStringLiteral("sshd"));
}

// Counts a short write as failure. The permissions are set after the content, so they hold for a
// file that existed before as well as for a new one.
bool writeFile(const QString& path, const QByteArray& data, QFile::Permissions perms)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        return false;
    f.close();
    return f.setPermissions(perms);
}

// An unreadable file and an empty one both give an empty string.
QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Makes a user with this login shell and the test password, once (a marker file in the
// temporary folder says it was done).
QString ensureUser(const QString& name, const QString& shell, const QString& markerName)
{
    // Checked before looking for the user, so a run without root gets this reason even when the
    // account already exists.
    if (!isRoot())
        return QStringLiteral("sshd peer needs root to make the user ") + name;
    if (!QFileInfo::exists(shell))
        return shell + QStringLiteral(" is not installed");
    // Tests run in parallel: one process at a time edits the user database.
    QLockFile lock(QDir::temp().filePath(QStringLiteral("velkor-test-user.lock")));
    // A lock older than 30 seconds counts as left over, so a test that died while holding it does
    // not block later ones. The lock is released when this function returns, whichever way it
    // does.
    lock.setStaleLockTime(30000);
    if (!lock.tryLock(30000))
        return QStringLiteral("could not lock the test user set-up");
    const QString marker = QDir::temp().filePath(markerName);
    // Both conditions matter. The account can exist without a password if an earlier run ended
    // between useradd and chpasswd, and the marker can outlive an account that was deleted.
    if (runProgram(QStringLiteral("id"), {name}) == 0 && QFileInfo::exists(marker))
        return {};
    QByteArray out;
    // Skips useradd for an account that exists without its marker; such an account still gets its
    // password set below.
    if (runProgram(QStringLiteral("id"), {name}) != 0 &&
        runProgram(QStringLiteral("useradd"), {QStringLiteral("-m"), QStringLiteral("-s"), shell, name},
                   &out) != 0)
        return QStringLiteral("useradd failed: ") + QString::fromUtf8(out);
    // chpasswd reads name:password lines from standard input, which also keeps the password out of
    // the process list.
    if (runProgram(QStringLiteral("chpasswd"), {}, &out,
                   (name + QLatin1Char(':') + SshdPeer::userPassword() + QLatin1Char('\n')).toUtf8()) != 0)
        return QStringLiteral("chpasswd failed: ") + QString::fromUtf8(out);
    // Written last, so its presence means the password was set. If this write fails, the next call
    // merely sets the password again.
    writeFile(marker, QByteArrayLiteral("ok\n"), QFile::ReadOwner | QFile::WriteOwner);
    return {};
}

} // namespace

SshdPeer::SshdPeer() : SshdPeer(Options{}) {}

SshdPeer::SshdPeer(Options options) : m_options(std::move(options))
{
    // The test user's sshd child reads authorized_keys as that user.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                            QFile::ExeOther);
}

SshdPeer::~SshdPeer()
{
    stop();
}

QString SshdPeer::ensureTestUser()
{
    return ensureUser(userName(), QStringLiteral("/bin/bash"), QStringLiteral("velkor-test-user.ok"));
}

QString SshdPeer::ensureFishUser()
{
    return ensureUser(fishUserName(), QStringLiteral("/usr/bin/fish"), QStringLiteral("velkor-fish-user.ok"));
}

// Writes the key pair for the current generation, named by its number: host_key_0 at first,
// host_key_1 after one replacement. writeConfig() and hostKeyFingerprint() build the same name, so
// all three must change together.
QString SshdPeer::makeHostKey()
{
    const QString key = m_dir.filePath(QStringLiteral("host_key_%1").arg(m_hostKeyGeneration));
    // ssh-keygen asks before it overwrites a key, so leftovers of the same name have to go first.
    QFile::remove(key);
    QFile::remove(key + QStringLiteral(".pub"));
    QStringList args{QStringLiteral("-q"),
                     QStringLiteral("-t"),
                     m_options.hostKeyType,
                     QStringLiteral("-N"),
                     QString(),
                     QStringLiteral("-f"),
                     key};
    QByteArray out;
    if (runProgram(QStringLiteral("ssh-keygen"), args, &out) != 0)
        return QStringLiteral("ssh-keygen failed: ") + QString::fromUtf8(out);
    return {};
}

// Returns the path of the written config, or an empty string if it could not be written. Needs
// m_port and the host key generation to be settled, since both go into the text.
QString SshdPeer::writeConfig() const
{
    const QString dir = m_dir.path();
    QString cfg;
    cfg += QStringLiteral("Port %1\n").arg(m_port);
    cfg += QStringLiteral("ListenAddress %1\n").arg(m_options.listenAddress);
    cfg += QStringLiteral("HostKey %1/host_key_%2\n").arg(dir).arg(m_hostKeyGeneration);
    cfg += QStringLiteral("PidFile %1/sshd.pid\n").arg(dir);
    cfg += m_options.usePam ? QStringLiteral("UsePAM yes\n") : QStringLiteral("UsePAM no\n");
    cfg += m_options.passwordAuthentication ? QStringLiteral("PasswordAuthentication yes\n")
                                            : QStringLiteral("PasswordAuthentication no\n");
    // StrictModes is off because sshd would otherwise check the owner and mode of authorized_keys
    // and its parent folders, and these lie in a temporary folder owned by root. The raised
    // session and start-up limits leave room for tests that open many connections at once.
    cfg += QStringLiteral("KbdInteractiveAuthentication yes\n"
                          "PubkeyAuthentication yes\nStrictModes no\nPermitRootLogin no\n"
                          "MaxSessions 64\nMaxStartups 64:30:128\nLogLevel VERBOSE\n");
    cfg += QStringLiteral("AuthorizedKeysFile %1/authorized_keys\n").arg(dir);
    cfg += QStringLiteral("AllowUsers %1 %2\n").arg(userName(), fishUserName());
    cfg += QStringLiteral("Subsystem sftp internal-sftp\n");
    // Names just the path of the script, so setForcedScript() can change its content without a new
    // config or a restart.
    if (m_options.forceScript)
        cfg += QStringLiteral("ForceCommand /bin/sh %1\n").arg(forcedScriptPath());
    // Comes last on purpose: a Match block in the extra text governs what follows it and so leaves
    // the lines above alone. For most keywords sshd keeps the first value it reads, so repeating
    // one here does not replace the value set above.
    cfg += m_options.extraConfig;
    if (!cfg.endsWith(QLatin1Char('\n')))
        cfg += QLatin1Char('\n');
    const QString path = m_dir.filePath(QStringLiteral("sshd_config"));
    return writeFile(path, cfg.toUtf8(), QFile::ReadOwner | QFile::WriteOwner) ? path : QString();
}

QString SshdPeer::start()
{
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder");
    const QString sshd = sshdPath();
    if (sshd.isEmpty())
        return QStringLiteral("sshd is not installed");
    if (QString why = ensureTestUser(); !why.isEmpty())
        return why;
    QDir().mkpath(QStringLiteral("/run/sshd")); // privilege separation folder
    // Port 0 marks a peer that has not been set up yet. The port is assigned at the end of this
    // block, so a restart skips it and keeps the port, the client key and whatever addClientKey()
    // appended to authorized_keys.
    if (m_port == 0) {
        if (QString why = makeHostKey(); !why.isEmpty())
            return why;
        const QString client = clientKeyPath();
        QByteArray out;
        if (runProgram(QStringLiteral("ssh-keygen"),
                       {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                        QStringLiteral("-N"), QString(), QStringLiteral("-f"), client},
                       &out) != 0)
            return QStringLiteral("ssh-keygen (client) failed: ") + QString::fromUtf8(out);
        writeFile(m_dir.filePath(QStringLiteral("authorized_keys")), clientPublicKey().toUtf8(),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        m_port = freeLocalPort();
    }
    const QString cfg = writeConfig();
    if (cfg.isEmpty())
        return QStringLiteral("could not write sshd_config");
    // -D keeps sshd in the foreground, so m_process holds the server itself, and -e sends its log
    // to standard error, where log() can find the listening message.
    QStringList args = {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), cfg};
    QString program = sshd;
    // Gives "ip netns exec NAME /usr/sbin/sshd -D -e -f CONFIG"; the sshd path becomes an argument
    // and ip the program that is started.
    if (!m_options.netns.isEmpty()) {
        args = QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_options.netns, sshd} + args;
        program = QStringLiteral("ip");
    }
    // Its own word that it listens is what counts, not the port: a replaced sshd's last child may
    // hold the old listening socket for a moment after the sshd is gone. The port then still takes
    // connections, which are reset, while the new sshd cannot bind and exits; it is started again.
    for (int attempt = 0;; ++attempt) {
        // Marks where this attempt's output begins. Without it, the "Server listening on" line of
        // an earlier sshd would end the wait at once.
        const qsizetype from = log().size();
        if (!m_process.start(program, args, m_dir.filePath(QStringLiteral("sshd.log"))))
            return QStringLiteral("sshd did not start");
        QDeadlineTimer deadline(10000);
        bool listening = false;
        // Also ends when sshd exits, so a failed bind leads to a quick retry and does not use up
        // the ten seconds.
        while (!listening && m_process.running() && !deadline.hasExpired()) {
            QThread::msleep(20);
            listening = log().mid(from).contains("Server listening on");
        }
        if (listening)
            break;
        m_process.stop();
        // Attempts count from 0, so the 21st failed start is the last. An sshd that kept running
        // for the full ten seconds without listening is not retried, as waiting for the port would
        // not help it.
        if (attempt == 20 || deadline.hasExpired())
            return QStringLiteral("sshd did not listen: ") + QString::fromUtf8(log());
        QThread::msleep(100);
    }
    // Its port is not reachable from here in another network namespace.
    if (m_options.netns.isEmpty() && !waitForPortAt(m_options.listenAddress, m_port))
        return QStringLiteral("sshd did not listen: ") + QString::fromUtf8(log());
    return {};
}

void SshdPeer::stop()
{
    m_process.stop();
}

// Relies on start() seeing a port other than 0: it then keeps the address and client keys and
// rewrites the config to name the new host key. If a step fails, the old sshd stays stopped.
QString SshdPeer::replaceHostKey()
{
    stop();
    ++m_hostKeyGeneration;
    if (QString why = makeHostKey(); !why.isEmpty())
        return why;
    return start();
}

QString SshdPeer::hostKeyId() const
{
    return QStringLiteral("%1:%2").arg(m_options.listenAddress).arg(m_port);
}

QString SshdPeer::hostKeyFingerprint() const
{
    QByteArray out;
    // Reads the public key file of the current generation, so the result follows replaceHostKey()
    // and does not depend on sshd running.
    runProgram(QStringLiteral("ssh-keygen"),
               {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"), QStringLiteral("-f"),
                m_dir.filePath(QStringLiteral("host_key_%1.pub").arg(m_hostKeyGeneration))},
               &out);
    // "256 SHA256:abc... comment (ED25519)"
    const QList<QByteArray> parts = out.trimmed().split(' ');
    return parts.size() > 1 ? QString::fromUtf8(parts.at(1)) : QString();
}

QString SshdPeer::forcedScriptPath() const
{
    return m_dir.filePath(QStringLiteral("forced_command.sh"));
}

// Can be called before start(), as the folder exists from construction. The file needs no execute
// bit because the config passes it to /bin/sh as an argument.
bool SshdPeer::setForcedScript(const QString& script)
{
    // Read by the test user's session.
    return writeFile(forcedScriptPath(), script.toUtf8(),
                     QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

QString SshdPeer::clientKeyPath() const
{
    return m_dir.filePath(QStringLiteral("client_ed25519"));
}

QString SshdPeer::clientPrivateKeyPem() const
{
    return readFile(clientKeyPath());
}

QString SshdPeer::clientPublicKey() const
{
    return readFile(clientKeyPath() + QStringLiteral(".pub"));
}

// Call this after the first start(), which writes authorized_keys afresh and would drop a key
// added earlier. The name becomes a file in the peer's folder and must not be in use there. sshd
// reads authorized_keys at each login, so the key works without a restart. Returns an empty string
// on failure.
QString SshdPeer::addClientKey(const QString& name, const QString& type, const QString& passphrase)
{
    const QString path = m_dir.filePath(name);
    QStringList args{QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"),
                     passphrase,           QStringLiteral("-f"), path};
    if (runProgram(QStringLiteral("ssh-keygen"), args) != 0)
        return {};
    QFile keys(m_dir.filePath(QStringLiteral("authorized_keys")));
    if (!keys.open(QIODevice::Append))
        return {};
    keys.write(readFile(path + QStringLiteral(".pub")).toUtf8());
    return path;
}

} // namespace velkor::test
