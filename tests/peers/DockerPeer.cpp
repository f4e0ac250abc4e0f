/*
 * Builds a throwaway container host in a temporary folder and offers it over SSH. start() has
 * prepare() write podman's configuration, a `docker` wrapper script and a small busybox image,
 * prove that a container runs, and only then starts sshd with a PATH that finds the wrapper first.
 * docker() runs that same wrapper as the test user, so calls made here and commands arriving over
 * SSH see one storage and one set of containers. stop() clears up podman only if m_prepared says
 * it may have been used, and then stops sshd.
 */
#include "peers/DockerPeer.h"

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace velkor::test {
namespace {

// Permissions are set explicitly after writing, because the mode of a new file depends on the
// umask and the test user must get at files another account wrote.
bool writeFile(const QString& path, const QString& text, QFile::Permissions perms)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text.toUtf8()) < 0)
        return false;
    f.close();
    return f.setPermissions(perms);
}

const QFile::Permissions readable =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
// Also used for the peer's folder itself, where the execute bits mean passage to what lies inside.
const QFile::Permissions executable = readable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;

// The test user's commands find our docker first; nothing else of the system PATH changes.
SshdPeer::Options sshdOptions(const QTemporaryDir& dir, const QString& netns = {},
                              const QString& listenAddress = {})
{
    SshdPeer::Options options;
    // Without a namespace the listen address is ignored and the defaults of both options stay.
    if (!netns.isEmpty()) {
        options.netns = netns;
        options.listenAddress = listenAddress;
    }
    // For a folder /tmp/x the test user's PATH becomes /tmp/x/bin:/usr/bin:/bin.
    options.extraConfig = QStringLiteral("SetEnv PATH=%1/bin:/usr/bin:/bin\n").arg(dir.path());
    return options;
}

} // namespace

DockerPeer::DockerPeer() : m_sshd(sshdOptions(m_dir))
{
    // QTemporaryDir makes a folder that only its owner may enter; the test user has to pass
    // through it to reach the wrapper and the configuration files.
    QFile::setPermissions(m_dir.path(), executable);
}

DockerPeer::DockerPeer(const QString& netns, const QString& listenAddress)
    : m_sshd(sshdOptions(m_dir, netns, listenAddress))
{
    QFile::setPermissions(m_dir.path(), executable);
}

DockerPeer::~DockerPeer()
{
    // The body runs before the members are destroyed, so podman still finds its storage and the
    // wrapper when the containers are removed.
    stop();
}

QString DockerPeer::path(const QString& name) const
{
    return QDir(m_dir.path()).filePath(name);
}

QString DockerPeer::log() const
{
    return QString::fromUtf8(m_sshd.log());
}

// Returns an empty string on success, else the reason. The steps build on each other: files are
// written and packed first, then handed to the test user, and podman runs last.
QString DockerPeer::prepare()
{
    const QString podman = QStandardPaths::findExecutable(QStringLiteral("podman"));
    const QString runc = QStandardPaths::findExecutable(QStringLiteral("runc"));
    const QString busybox = QStandardPaths::findExecutable(QStringLiteral("busybox"));
    if (podman.isEmpty() || runc.isEmpty() || busybox.isEmpty())
        return QStringLiteral("podman, runc or busybox is not installed");
    // The account must exist before chown and runuser name it below.
    if (QString why = SshdPeer::ensureTestUser(); !why.isEmpty())
        return why;

    const QString root = m_dir.path();
    for (const QString& dir : {QStringLiteral("bin"), QStringLiteral("run"), QStringLiteral("storage"),
                               QStringLiteral("image/bin")})
        QDir().mkpath(QDir(root).filePath(dir));
    // File limits the host lets a user set, runc (crun refuses this host's hybrid cgroups), cgroupfs
    // (no systemd user session) and no network namespace set-up.
    const QString conf = QStringLiteral(
        "[containers]\ndefault_ulimits = [\"nofile=1024:1024\", \"nproc=1024:1024\"]\nnetns = \"none\"\n"
        "[engine]\nruntime = \"runc\"\ncgroup_manager = \"cgroupfs\"\nevents_logger = \"file\"\n");
    // Rootless podman reads its graph root from rootless_storage_path; its run root lives in XDG_RUNTIME_DIR.
    const QString storage =
        QStringLiteral("[storage]\ndriver = \"vfs\"\nrootless_storage_path = \"%1/storage\"\n").arg(root);
    // The settings live in the script rather than in a caller's environment, so they apply alike
    // through runuser and through SSH. `exec` with "$@" hands over the arguments unchanged and
    // makes podman's exit code the script's own.
    const QString wrapper =
        QStringLiteral(
            "#!/bin/sh\nexport CONTAINERS_CONF=%1/containers.conf\nexport "
            "CONTAINERS_STORAGE_CONF=%1/storage.conf\n"
            "export XDG_RUNTIME_DIR=%1/run\n"
            // Without a session bus address podman would start a session bus of its own and leave it running.
            "export DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null\nexec %2 \"$@\"\n")
            .arg(root, podman);
    if (!writeFile(QDir(root).filePath(QStringLiteral("containers.conf")), conf, readable) ||
        !writeFile(QDir(root).filePath(QStringLiteral("storage.conf")), storage, readable) ||
        !writeFile(QDir(root).filePath(QStringLiteral("bin/docker")), wrapper, executable))
        return QStringLiteral("could not write the docker set-up");
    // The image holds nothing but this binary and links to it, so busybox has to run without
    // shared libraries. It picks its tool by the name it is called by, and the relative link
    // targets still resolve inside the container.
    QFile::copy(busybox, QDir(root).filePath(QStringLiteral("image/bin/busybox")));
    for (const QString& tool :
         {QStringLiteral("sh"), QStringLiteral("sleep"), QStringLiteral("echo"), QStringLiteral("touch")})
        QFile::link(QStringLiteral("busybox"), QDir(root).filePath(QStringLiteral("image/bin/") + tool));
    QByteArray out;
    // Packing "." from within the image folder puts bin/ at the container's root. The archive lies
    // outside that folder, so tar does not meet its own output.
    if (runProgram(QStringLiteral("tar"),
                   {QStringLiteral("-C"), QDir(root).filePath(QStringLiteral("image")), QStringLiteral("-cf"),
                    QDir(root).filePath(QStringLiteral("image.tar")), QStringLiteral(".")},
                   &out) != 0)
        return QStringLiteral("tar failed: ") + QString::fromUtf8(out);
    QFile::setPermissions(QDir(root).filePath(QStringLiteral("image.tar")), readable);
    const QString owner = SshdPeer::userName() + QLatin1Char(':') + SshdPeer::userName();
    for (const QString& dir :
         {QStringLiteral("bin"), QStringLiteral("run"), QStringLiteral("storage"), QStringLiteral("image")})
        if (runProgram(QStringLiteral("chown"), {QStringLiteral("-R"), owner, QDir(root).filePath(dir)},
                       &out) != 0)
            return QStringLiteral("chown failed: ") + QString::fromUtf8(out);
    // A runtime folder in XDG_RUNTIME_DIR is meant to belong to its user alone, with mode 0700.
    QFile::setPermissions(QDir(root).filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Set before the first podman call, so that stop() also cleans up when one of the two trials
    // below fails.
    m_prepared = true;

    if (docker({QStringLiteral("import"), QDir(root).filePath(QStringLiteral("image.tar")), imageName()},
               &out) != 0)
        return QStringLiteral("podman cannot import an image here: ") + QString::fromUtf8(out);
    // An import only fills the storage; running a container also tries the runtime and the cgroup
    // settings.
    if (docker({QStringLiteral("run"), QStringLiteral("--rm"), imageName(), QStringLiteral("/bin/echo"),
                QStringLiteral("ok")},
               &out) != 0)
        return QStringLiteral("podman cannot run a container here: ") + QString::fromUtf8(out);
    return {};
}

QString DockerPeer::start()
{
    // An invalid folder has an empty path, and the files would then land relative to the working
    // directory.
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder");
    if (QString why = prepare(); !why.isEmpty())
        return why;
    return m_sshd.start();
}

void DockerPeer::stop()
{
    if (m_prepared) {
        // No grace period (-t 0), and -a reaches only this peer's containers, since the wrapper
        // names its own storage.
        docker({QStringLiteral("rm"), QStringLiteral("-f"), QStringLiteral("-t"), QStringLiteral("0"),
                QStringLiteral("-a")});
        // Rootless podman keeps a pause process per runtime folder; it is ours to end.
        QFile pid(path(QStringLiteral("run/libpod/tmp/pause.pid")));
        if (pid.open(QIODevice::ReadOnly)) {
            // "4242\n" gives 4242, while an empty or garbled file gives 0. kill() with 0 or a
            // negative number would signal whole process groups and 1 is init, hence the check for
            // more than 1.
            const qint64 p = pid.readAll().trimmed().toLongLong();
            if (p > 1)
                ::kill(static_cast<pid_t>(p), SIGKILL);
        }
        m_prepared = false;
    }
    m_sshd.stop();
}

// The arguments {"rm", "-f"} run as `runuser -u <user> -- <folder>/bin/docker rm -f`; the "--"
// keeps runuser from taking docker's flags as its own. After 120 seconds runProgram kills the
// child and returns -1, leaving *out untouched.
int DockerPeer::docker(const QStringList& args, QByteArray* out) const
{
    QStringList all{QStringLiteral("-u"), SshdPeer::userName(), QStringLiteral("--"),
                    path(QStringLiteral("bin/docker"))};
    all += args;
    return runProgram(QStringLiteral("runuser"), all, out, {}, 120000);
}

// The name must be unused in this peer: podman refuses a duplicate, and the result is then empty.
QString DockerPeer::runContainer(const QString& name) const
{
    QByteArray out;
    // A process that ends on SIGTERM: as the container's first process a plain sleep would ignore
    // it, and every stop would wait out podman's ten seconds.
    if (docker({QStringLiteral("run"), QStringLiteral("-d"), QStringLiteral("--name"), name, imageName(),
                QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                QStringLiteral("trap 'exit 0' TERM; while true; do sleep 1; done")},
               &out) != 0)
        return {};
    // runProgram merges stderr into the output, so warnings may come before the id: "WARN
    // ...\n3f2a\n" gives "3f2a". Trimming first keeps the final newline from producing an empty
    // last line.
    const QList<QByteArray> lines = out.trimmed().split('\n');
    return QString::fromUtf8(lines.last().trimmed());
}

} // namespace velkor::test
