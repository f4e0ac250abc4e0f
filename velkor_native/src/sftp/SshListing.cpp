#include "sftp/SshListing.h"

#include <chrono>

#include <libssh/libssh.h>

#include "common/Utf8.h"
#include "ftp/FtpListParser.h"
#include "sftp/SftpSession.h"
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
// time-out does for blocking calls, and deadline the whole run.
Outcome<CommandResult> runCommand(ssh_session session, const std::string& command,
                                  std::chrono::milliseconds limit, std::chrono::milliseconds deadline,
                                  const std::string* input = nullptr)
{
    SshExec exec(session, command, kMaxOutput);
    if (input)
        exec.setInput(*input);
    if (!exec.runToEnd(limit, {}, std::chrono::steady_clock::now() + deadline))
        return fail("Could not run a command over SSH: " + exec.failure());
    return CommandResult{exec.out(), exec.err(), exec.exitStatus()};
}

int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

const std::string& SshListing::listCommand()
{
    // The login shell may be any (sh, bash, csh, fish ...), each with quoting of its own: all it
    // is given is /bin/sh and a script in single quotes without a quote, backslash, newline or
    // "!" inside, which every one of them passes on as it is. The path comes on standard input,
    // so no shell reads it as code; "x" keeps the newlines it may end in. env works where
    // VAR=x cmd does not.
    static const std::string command =
        "exec /bin/sh -c 'p=$(cat; echo x); exec env LC_ALL=C TZ=UTC ls -laL -- \"${p%x}\"'";
    return command;
}

std::string SshListing::listInput(const std::string& path)
{
    return path.empty() ? std::string(".") : path;
}

Outcome<std::vector<RemoteEntry>> SshListing::readListing(const std::string& out, const std::string& err,
                                                          int exitStatus, const std::string& path,
                                                          int64_t nowEpochMs)
{
    // ls reports unreadable entries on stderr and still lists the rest.
    if (exitStatus != 0 && out.empty()) {
        std::string why = toValidUtf8(err);
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r'))
            why.pop_back();
        return fail("Listing " + toValidUtf8(path) +
                    " over SSH failed: " + (why.empty() ? "ls failed" : why));
    }
    std::vector<RemoteEntry> entries = FtpListParser::parse(out, false, path, nowEpochMs);
    for (RemoteEntry& e : entries) {
        e.name = toValidUtf8(e.name);
        e.path = toValidUtf8(e.path);
    }
    return entries;
}

Outcome<std::vector<RemoteEntry>> SshListing::list(const SshTarget& target, const std::string& path,
                                                   const SshConnectLimits& limits,
                                                   std::chrono::milliseconds commandDeadline)
{
    SshResult<SshSessionHandle> session = SshConnector::connect(target, limits);
    if (!session)
        return toFailure(session.error());
    const std::string input = listInput(path);
    Outcome<CommandResult> r = runCommand(session->get(), listCommand(), limits.io, commandDeadline, &input);
    if (!r)
        return r.failure();
    return readListing(r->out, r->err, r->exitStatus, path, nowMs());
}

Outcome<std::string> SshListing::homePath(const SshTarget& target, const SshConnectLimits& limits,
                                          std::chrono::milliseconds commandDeadline)
{
    SftpSession sftp(target, limits);
    Outcome<std::string> viaSftp = sftp.homePath();
    if (viaSftp || sftp.hostKeyRejected() || !sftp.sshSession())
        return viaSftp;
    Outcome<CommandResult> r = runCommand(sftp.sshSession(), "pwd", limits.io, commandDeadline);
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
