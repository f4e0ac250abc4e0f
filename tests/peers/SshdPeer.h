#pragma once

#include <memory>

#include <QString>
#include <QTemporaryDir>

#include "peers/PeerProcess.h"

namespace velkor::test {

// OpenSSH's sshd on 127.0.0.1 with its own config, host key and authorised client key in a
// temporary folder. Logs in the test user, which the set-up makes (as root) with a known password.
class SshdPeer
{
public:
    struct Options
    {
        QString hostKeyType = QStringLiteral("ed25519");
        QString extraConfig{}; // appended to sshd_config
        // Keyboard-interactive logins need PAM; password logins work without it.
        bool usePam = false;
        bool passwordAuthentication = true;
        // Every session runs forcedScript() (a /bin/sh script in the peer's folder) in place of
        // its shell or command (ForceCommand); setForcedScript changes it between logins.
        bool forceScript = false;
        // With a network namespace, sshd runs inside it and listens on listenAddress there.
        QString netns{};
        QString listenAddress = QStringLiteral("127.0.0.1");
    };

    static QString userName() { return QStringLiteral("velkortest"); }
    static QString userPassword() { return QStringLiteral("Velkor-test-pw1"); }
    // A second user, whose login shell is fish (quoting rules of its own), with the same password.
    static QString fishUserName() { return QStringLiteral("velkorfish"); }

    SshdPeer();
    explicit SshdPeer(Options options);
    ~SshdPeer();

    // Empty when sshd runs; otherwise why it cannot (for GTEST_SKIP or a failure message).
    QString start();
    void stop();
    // A new host key and a restart on the same port: the key the clients trusted no longer matches.
    QString replaceHostKey();

    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.pid(); }
    QString hostKeyId() const;           // "listen address:port"
    QString hostKeyFingerprint() const;  // "SHA256:..." unpadded Base64, as ssh-keygen -l prints it
    QString clientPrivateKeyPem() const; // authorised for the test user, no passphrase
    QString clientPublicKey() const;
    QString clientKeyPath() const;
    QString folder() const { return m_dir.path(); }
    QByteArray log() const { return m_process.output(); }

    // Makes the test user (idempotent). Empty on success, else the reason.
    static QString ensureTestUser();
    // Makes the fish user (idempotent); the reason when it cannot (no fish installed, say).
    static QString ensureFishUser();
    // What the forced script does from the next login on (see Options::forceScript).
    bool setForcedScript(const QString& script);
    QString forcedScriptPath() const;
    // Adds an extra authorised client key, with or without a passphrase; returns its private key path.
    QString addClientKey(const QString& name, const QString& type, const QString& passphrase);

private:
    QString writeConfig() const;
    QString makeHostKey();

    Options m_options;
    QTemporaryDir m_dir;
    PeerProcess m_process;
    quint16 m_port = 0;
    int m_hostKeyGeneration = 0;
};

} // namespace velkor::test
