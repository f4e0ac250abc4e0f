#pragma once

#include <QString>
#include <QStringList>

#include "core/model/VaultHost.h"
#include "native/SshAuth.h"

namespace velkor {

// The trust question for a known-host marker.
struct HostKeyPrompt
{
    QString title;
    QString message;
    QString acceptLabel; // "Update key" for a changed key, else "Trust"
    bool changed = false;
    QStringList fingerprints; // the message's key lines, drawn fixed-width

    // What is trusted: an SSH server's host key, or an RDP server's certificate.
    enum class Of
    {
        HostKey,
        Certificate
    };

    static HostKeyPrompt forMarker(const KnownHostMarker& marker, Of of = Of::HostKey);
};

// The id the native side trusts a host's key under: the host lower-cased (ASCII), ":", the port.
QString sshHostKeyId(const QString& host, qint64 port);

} // namespace velkor
