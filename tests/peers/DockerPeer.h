#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "peers/SshdPeer.h"

namespace velkor::test {

// A Docker host for the dashboard: the sshd peer whose test user finds `docker` on its PATH.
// `docker` is podman's Docker-compatible command line, run rootless for the test user with
// storage, runtime folder and configuration of its own in the peer's folder, and one local
// image built from busybox (no registry needed). With a network namespace, the sshd runs inside it
// and listens on the given address there; podman and the containers are the same.
class DockerPeer
{
public:
    DockerPeer();
    DockerPeer(const QString& netns, const QString& listenAddress);
    ~DockerPeer();

    // Empty when sshd runs and podman can start a container; otherwise why not.
    QString start();
    void stop();

    SshdPeer& sshd() { return m_sshd; }
    static QString imageName() { return QStringLiteral("localhost/velkor-test-busybox:1"); }
    // Runs the docker command line as the test user; returns its exit code, output in *out.
    int docker(const QStringList& args, QByteArray* out = nullptr) const;
    // A running container from the local image, by name; returns its id or empty.
    QString runContainer(const QString& name) const;
    QString log() const;

private:
    QString prepare();
    QString path(const QString& name) const;

    QTemporaryDir m_dir; // before m_sshd: its config names this folder
    SshdPeer m_sshd;
    bool m_prepared = false;
};

} // namespace velkor::test
