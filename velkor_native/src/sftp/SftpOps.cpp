#include <chrono>
#include <span>

#include <openssl/crypto.h>

#include "core/OpTable.h"
#include "fileops/RemotePaths.h"
#include "fileops/WireRecords.h"
#include "net/Dialer.h"
#include "sftp/SftpSession.h"
#include "sftp/SftpSessionPool.h"
#include "sftp/SshListing.h"

namespace velkor::native {
namespace {

using namespace std::chrono_literals;

// File operations never ask for legacy algorithms: the app sends no such flag for them.
template<typename Args> SshTarget targetOf(Args& a)
{
    SshTarget t{a.host, a.port, a.username, a.auth, false};
    OPENSSL_cleanse(a.auth.data(), a.auth.size());
    return t;
}

// A connection the App Tunnel carried ends with the tunnel's failure when the tunnel went down.
template<typename R> R tunnelAwareOutcome(const SshTarget& target, R result)
{
    if (result)
        return result;
    return R(tunnelAware(target.host, target.port, result.failure()));
}

template<typename Event> Event tunnelAwareEvent(const SshTarget& target, Event e)
{
    if (e.error) {
        Failure f = tunnelAware(target.host, target.port, Failure{*e.error, e.errorKind});
        e.error = std::move(f.message);
        e.errorKind = f.kind;
    }
    return e;
}

// An untrusted host key fails the call with the known-host marker, before any stream starts.
template<typename Op> bool openOrFail(const SshTarget& target, SftpSession& s, Reply<Op>& reply)
{
    if (Outcome<void> o = tunnelAwareOutcome(target, s.open()); !o) {
        reply.error(o.failure());
        return false;
    }
    reply.ok();
    return true;
}

// A call on a pooled session; when a reused one turns out dropped by the server (the connection
// was lost), the call runs once more on a new connection. Only calls that change nothing or can
// run twice come here.
template<typename Call> auto onPooledSession(const SshTarget& target, const Call& call)
{
    SftpSessionPool& pool = SftpSessionPool::instance();
    SftpSessionPool::Lease lease = pool.take(target);
    auto result = call(*lease);
    if (!result && lease.reused() && result.kind() == ErrorKind::Network) {
        SftpSessionPool::Lease again = pool.fresh(target);
        result = call(*again);
    }
    return tunnelAwareOutcome(target, std::move(result));
}

// A pooled session for a stream, which cannot start over once events went out: a reused session
// is asked one question first, so that a connection the server dropped silently is replaced
// before the stream begins. One that ended an operation a moment ago skips it: a batch of many
// small files would otherwise pay a round trip per batch, and the channel poll when it was taken
// has already seen whether the server closed it.
constexpr auto probeAfterIdle = 1s;

SftpSessionPool::Lease takeForStream(const SshTarget& target)
{
    SftpSessionPool& pool = SftpSessionPool::instance();
    SftpSessionPool::Lease lease = pool.take(target);
    if (lease.reused() && lease.idled() >= probeAfterIdle && !lease->homePath())
        return pool.fresh(target);
    return lease;
}

// A path holding U+FFFD fails the call before any session starts; the secret is wiped all the same.
template<typename Args, typename Op>
bool refuseReplaced(Args& a, const std::optional<Failure>& refused, Reply<Op>& reply)
{
    if (!refused)
        return false;
    OPENSSL_cleanse(a.auth.data(), a.auth.size());
    reply.error(refused->message);
    return true;
}

} // namespace

void registerSftpOps(OpTable& table)
{
    table.on<op::sftpList>([](op::sftpList::Args a, Reply<op::sftpList> reply) {
        if (refuseReplaced(a, refuseReplacedName(a.path), reply))
            return;
        Outcome<std::vector<RemoteEntry>> entries =
            onPooledSession(targetOf(a), [&a](SftpSession& s) { return s.list(a.path); });
        if (!entries)
            reply.error(entries.failure());
        else
            reply.ok(toRemoteFileInfos(entries.value()));
    });

    table.on<op::sftpStat>([](op::sftpStat::Args a, Reply<op::sftpStat> reply) {
        if (refuseReplaced(a, refuseReplacedName(a.path), reply))
            return;
        Outcome<RemoteEntry> e =
            onPooledSession(targetOf(a), [&a](SftpSession& s) { return s.stat(a.path); });
        if (!e)
            reply.error(e.failure());
        else
            reply.ok(RemoteStatInfo{e->path, e->sizeBytes, e->modifiedEpochMs, e->isDir});
    });

    table.on<op::sftpMkdirs>(
        [](op::sftpMkdirs::Args a, Reply<op::sftpMkdirs> reply) {
            if (refuseReplaced(a, refuseReplacedNames(a.dirs), reply))
                return;
            if (Outcome<void> r =
                    onPooledSession(targetOf(a), [&a](SftpSession& s) { return s.mkdirs(a.dirs); });
                !r)
                reply.error(r.failure());
            else
                reply.ok();
        },
        {.timeout = 10min});

    table.on<op::sftpReadFile>(
        [](op::sftpReadFile::Args a, Reply<op::sftpReadFile> reply) {
            if (refuseReplaced(a, refuseReplacedName(a.path), reply))
                return;
            Outcome<std::string> data =
                onPooledSession(targetOf(a), [&a](SftpSession& s) { return s.readFile(a.path); });
            if (!data)
                reply.error(data.failure());
            else
                reply.ok(std::span(reinterpret_cast<const std::uint8_t*>(data->data()), data->size()));
        },
        {.timeout = 60min});

    table.on<op::sftpReadChunks>(
        [](op::sftpReadChunks::Args a, Reply<op::sftpReadChunks> reply, Stream<op::sftpReadChunks> out) {
            if (refuseReplaced(a, refuseReplacedName(a.path), reply))
                return;
            const SshTarget target = targetOf(a);
            SftpSessionPool::Lease s = takeForStream(target);
            if (!openOrFail(target, *s, reply))
                return;
            s->readChunks(a.path, a.offset, a.chunkSize, [&out, &target](const DownloadChunk& c) {
                return out.event(toChunkEvent(tunnelAwareEvent(target, c)));
            });
            out.end();
        });

    table.on<op::sftpUpload>(
        [](op::sftpUpload::Args a, Reply<op::sftpUpload> reply, Stream<op::sftpUpload> out) {
            if (refuseReplaced(a, refuseReplacedNames(a.remotePaths), reply))
                return;
            if (a.localPaths.size() != a.remotePaths.size()) {
                reply.error("sftpUpload: " + std::to_string(a.localPaths.size()) + " local paths but " +
                            std::to_string(a.remotePaths.size()) + " remote paths");
                return;
            }
            SshTarget target = targetOf(a);
            // The last report goes out once the session is back in the pool (see HeldBackProgress).
            HeldBackProgress reports([&out, &target](const TransferProgress& p) {
                return out.event(toProgressEvent(tunnelAwareEvent(target, p)));
            });
            std::vector<std::string> leftovers;
            {
                SftpSessionPool::Lease s = takeForStream(target);
                if (!openOrFail(target, *s, reply)) {
                    OPENSSL_cleanse(target.auth.data(), target.auth.size());
                    return;
                }
                s->upload(a.localPaths, a.remotePaths, reports.sink());
                leftovers = s->takeLeftovers();
            }
            reports.release();
            out.end();
            // A lost connection kept its temporary files; a new one removes them.
            if (!leftovers.empty())
                SftpSessionPool::instance().fresh(target)->removeLeftovers(leftovers);
            OPENSSL_cleanse(target.auth.data(), target.auth.size());
        });

    table.on<op::sftpDelete>(
        [](op::sftpDelete::Args a, Reply<op::sftpDelete> reply, Stream<op::sftpDelete> out) {
            if (refuseReplaced(a, refuseReplacedName(a.path), reply))
                return;
            const SshTarget target = targetOf(a);
            SftpSessionPool::Lease s = takeForStream(target);
            if (!openOrFail(target, *s, reply))
                return;
            s->remove(a.path, a.isDir, [&out, &target](const TransferProgress& p) {
                return out.event(toProgressEvent(tunnelAwareEvent(target, p)));
            });
            out.end();
        });

    table.onShutdown([] { SftpSessionPool::instance().closeAll(); });

    table.on<op::sshList>([](op::sshList::Args a, Reply<op::sshList> reply) {
        if (refuseReplaced(a, refuseReplacedName(a.path), reply))
            return;
        const SshTarget target = targetOf(a);
        Outcome<std::vector<RemoteEntry>> entries =
            tunnelAwareOutcome(target, SshListing::list(target, a.path));
        if (!entries) {
            reply.error(entries.failure());
            return;
        }
        std::vector<SshFileInfo> out;
        for (const RemoteEntry& e : entries.value())
            out.push_back(SshFileInfo{e.name, e.path, e.isDir, static_cast<std::uint64_t>(e.sizeBytes),
                                      e.modifiedEpochMs});
        reply.ok(out);
    });

    table.on<op::sshHomePath>([](op::sshHomePath::Args a, Reply<op::sshHomePath> reply) {
        const SshTarget target = targetOf(a);
        Outcome<std::string> home = tunnelAwareOutcome(target, SshListing::homePath(target));
        if (!home)
            reply.error(home.failure());
        else
            reply.ok(home.value());
    });
}

} // namespace velkor::native
