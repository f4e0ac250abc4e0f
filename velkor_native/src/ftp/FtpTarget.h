#pragma once

#include <cstdint>
#include <string>

namespace velkor::native {

// Where and as whom to connect; every FTP operation carries these.
struct FtpTarget
{
    std::string host;
    uint16_t port = 21;
    std::string username;
    std::string password;
};

enum class FtpDataMode
{
    Passive,
    ExtendedPassive,
    Active
};

// The host's FTP settings, applied per connection.
struct FtpOptions
{
    bool explicitTls = false;
    bool implicitTls = false;
    bool allowInsecureTls = false; // opt-in only: skips certificate and name checks
    std::string tlsDomain;         // name the certificate must carry when it is not the host's
    FtpDataMode dataMode = FtpDataMode::Passive;
    bool passiveNatWorkaround = false; // connect PASV data to the control connection's address

    // The wire carries the mode's name; an unknown name is passive, as the app reads it.
    static FtpDataMode parseDataMode(const std::string& name);
};

// Limits and trust that are not host settings. caFile lets tests trust their own authority.
struct FtpLimits
{
    long connectTimeoutSec = 15;
    long responseTimeoutSec = 30;
    long stallTimeoutSec = 60; // a transfer that moves no byte this long is dropped
    std::string caFile;
};

} // namespace velkor::native
