#include "sftp/SshListing.h"

#include <chrono>

#include <libssh/libssh.h>

#include "common/Utf8.h"
#include "ftp/FtpListParser.h"
#include "sftp/SftpSession.h"
#include "ssh/ShellQuote.h"
#include "ssh/SshExec.h"

namespace velkor::native {
namespace {

constexpr size_t kMaxOutput = 32u << 20;

struct CommandResult
{
    std::string out;
    std::string err;
    int exitStatus = -1;
};

// Runs one command to its end; limit bounds each wait for the server, as the session's I/O
// time-out does for blocking calls.
Outcome<CommandResult> runCommand(ssh_session session, const std::string& command,
                                  std::chrono::milliseconds limit)
{
    SshExec exec(session, command, kMaxOutput);
    if (!exec.runToEnd(limit))
        return fail("Could not run a command over SSH: " + exec.failure());
    return CommandResult{exec.out(), exec.err(), exec.exitStatus()};
}

int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

std::string SshListing::listCommand(const std::string& path)
{
    // env works in every login shell (also csh and fish, where VAR=x cmd does not).
    return "env LC_ALL=C TZ=UTC ls -laL -- " + shellQuote(path.empty() ? std::string(".") : path);
}

Outcome<std::vector<RemoteEntry>> SshListing::list(const SshTarget& target, const std::string& path,
                                                   const SshConnectLimits& limits)
{
    SshResult<SshSessionHandle> session = SshConnector::connect(target, limits);
    if (!session)
        return toFailure(session.error());
    Outcome<CommandResult> r = runCommand(session->get(), listCommand(path), limits.io);
    if (!r)
        return r.failure();
    // ls reports unreadable entries on stderr and still lists the rest.
    if (r->exitStatus != 0 && r->out.empty()) {
        std::string why = toValidUtf8(r->err);
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r'))
            why.pop_back();
        return fail("Listing " + toValidUtf8(path) +
                    " over SSH failed: " + (why.empty() ? "ls failed" : why));
    }
    std::vector<RemoteEntry> entries = FtpListParser::parse(r->out, false, path, nowMs());
    for (RemoteEntry& e : entries) {
        e.name = toValidUtf8(e.name);
        e.path = toValidUtf8(e.path);
    }
    return entries;
}

Outcome<std::string> SshListing::homePath(const SshTarget& target, const SshConnectLimits& limits)
{
    SftpSession sftp(target, limits);
    Outcome<std::string> viaSftp = sftp.homePath();
    if (viaSftp || sftp.hostKeyRejected() || !sftp.sshSession())
        return viaSftp;
    Outcome<CommandResult> r = runCommand(sftp.sshSession(), "pwd", limits.io);
    if (!r)
        return r.failure();
    std::string home = toValidUtf8(r->out);
    while (!home.empty() && (home.back() == '\n' || home.back() == '\r'))
        home.pop_back();
    if (r->exitStatus != 0 || home.empty())
        return fail("Finding the home folder failed: " + viaSftp.error());
    return home;
}

} // namespace velkor::native
