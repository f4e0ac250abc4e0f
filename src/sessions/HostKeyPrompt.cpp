/*
 * Words the trust question for a server key or certificate, and builds the id a host key is stored
 * under. The wording depends on whether the marker is a mismatch or a first contact. A certificate
 * question starts from the host-key one and rewrites its texts, so the changed flag and the
 * fingerprints are set in one place.
 */
#include "sessions/HostKeyPrompt.h"

namespace velkor {

HostKeyPrompt HostKeyPrompt::forMarker(const KnownHostMarker& marker, Of of)
{
    if (of == Of::Certificate) {
        // The recursion ends after one step, since the inner call asks for HostKey.
        HostKeyPrompt prompt = forMarker(marker, Of::HostKey);
        if (prompt.changed) {
            prompt.title = QStringLiteral("Certificate changed");
            // Depends on the exact words of the host-key message below: "The server key for
            // box:3389 does not match" becomes "The certificate of box:3389 does not match".
            // Change both together.
            prompt.message.replace(QStringLiteral("The server key for "),
                                   QStringLiteral("The certificate of "));
            prompt.acceptLabel = QStringLiteral("Update certificate");
        } else {
            // The "Trust" label and the single fingerprint stay as the inner call set them.
            prompt.title = QStringLiteral("Trust this certificate?");
            prompt.message = QStringLiteral("First time connecting to ") + marker.hostKeyId +
                             QStringLiteral(".\n\nCertificate fingerprint:\n") + marker.presented +
                             QStringLiteral("\n\nTrust this certificate to continue?");
        }
        return prompt;
    }
    HostKeyPrompt prompt;
    prompt.changed = marker.isMismatch();
    if (prompt.changed) {
        // A mismatch may come without the old fingerprint; the placeholder then stands in both the
        // message and the fingerprint list.
        const QString expected =
            marker.expected && !marker.expected->isEmpty() ? *marker.expected : QStringLiteral("(unknown)");
        prompt.title = QStringLiteral("Host key changed");
        prompt.message =
            QStringLiteral("The server key for ") + marker.hostKeyId +
            QStringLiteral(" does not match what was previously trusted.\n\nExpected:\n") + expected +
            QStringLiteral("\n\nPresented:\n") + marker.presented +
            QStringLiteral("\n\nOnly continue if you expected this change (e.g. server rebuild).");
        prompt.acceptLabel = QStringLiteral("Update key");
        prompt.fingerprints = {expected, marker.presented};
    } else {
        prompt.title = QStringLiteral("Trust this host key?");
        prompt.message = QStringLiteral("First time connecting to ") + marker.hostKeyId +
                         QStringLiteral(".\n\nServer fingerprint:\n") + marker.presented +
                         QStringLiteral("\n\nTrust this key to continue?");
        prompt.acceptLabel = QStringLiteral("Trust");
        prompt.fingerprints = {marker.presented};
    }
    return prompt;
}

QString sshHostKeyId(const QString& host, qint64 port)
{
    QString id = host;
    for (QChar& c : id) {
        // "Box.LAN" with port 22 gives "box.lan:22", while a letter outside ASCII keeps its case.
        if (c.unicode() < 128)
            c = c.toLower();
    }
    return id + QLatin1Char(':') + QString::number(port);
}

} // namespace velkor
