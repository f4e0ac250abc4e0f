#pragma once

#include <QString>
#include <QTemporaryDir>

#include "peers/PeerProcess.h"

namespace velkor::test {

// A pyftpdlib server on 127.0.0.1 that misbehaves on purpose, one way per mode (see
// scripted_ftp_server.py): Plain (offers MLSD), OddList (LIST answers listing()), AbortStor
// (STOR gets 426), Masquerade (PASV names another address), ShortRetr (RETR sends half the file
// and reports it whole). Its log holds a line
// "command VERB" for each command it received.
class ScriptedFtpPeer
{
public:
    enum class Mode
    {
        Plain,
        OddList,
        AbortStor,
        Masquerade,
        ShortRetr
    };

    static QString userName() { return QStringLiteral("scripted"); }
    static QString userPassword() { return QStringLiteral("Scripted-pw2"); }

    explicit ScriptedFtpPeer(Mode mode, QByteArray listing = {});
    ~ScriptedFtpPeer();

    QString start();
    void stop();
    quint16 port() const { return m_port; }
    QString rootPath() const;
    QByteArray log() const { return m_process.output(); }

private:
    Mode m_mode;
    QByteArray m_listing;
    QTemporaryDir m_dir;
    PeerProcess m_process;
    quint16 m_port = 0;
};

} // namespace velkor::test
