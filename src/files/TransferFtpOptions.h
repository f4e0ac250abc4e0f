#pragma once

#include "core/model/FtpDataMode.h"

// The FTP options of a host, in the order every FTP operation takes them.
#define VK_FTP_OPTIONS(h)                                                                                    \
    (h).ftpUseExplicitTls(), (h).ftpImplicitTls(), (h).ftpAllowInsecureTls(), (h).ftpTlsDomain(),            \
        enumName((h).ftpDataMode()), (h).ftpPassiveNatWorkaround()
