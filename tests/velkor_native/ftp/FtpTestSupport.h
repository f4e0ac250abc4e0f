/*
 * Gives the FTP tests a login on the loopback vsftpd, using the same account name and password as
 * the sshd peer.
 */
#pragma once

#include <string>

#include <QString>

#include "ftp/FtpTarget.h"
#include "peers/SshdPeer.h"
#include "velkor_native/TransferTestSupport.h"

namespace velkor::native::test {

inline FtpTarget vsftpdTarget(quint16 port)
{
    return FtpTarget{"127.0.0.1", port, str(velkor::test::SshdPeer::userName()),
                     str(velkor::test::SshdPeer::userPassword())};
}

} // namespace velkor::native::test
