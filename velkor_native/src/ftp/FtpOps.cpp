#include <chrono>
#include <optional>
#include <span>

#include <openssl/crypto.h>

#include "core/OpTable.h"
#include "fileops/RemotePaths.h"
#include "fileops/UploadBatch.h"
#include "fileops/WireRecords.h"
#include "ftp/FtpSession.h"
#include "ftp/FtpSessionPool.h"

namespace velkor::native {
namespace {

using namespace std::chrono_literals;

// Upload batches of this many files or more go over two connections.
constexpr size_t kTwoConnectionsFrom = 4;

// Every FTP op carries the same target and options under the same names.
template<typename Args> FtpTarget targetOf(const Args& a)
{
    return FtpTarget{a.host, a.port, a.username, a.password};
}

template<typename Args> FtpOptions optionsOf(const Args& a)
{
    FtpOptions o;
    o.explicitTls = a.explicitTls;
    o.implicitTls = a.implicitTls;
    o.allowInsecureTls = a.allowInsecureTls;
    o.tlsDomain = a.tlsDomain;
    o.dataMode = FtpOptions::parseDataMode(a.dataMode);
    o.passiveNatWorkaround = a.passiveNatWorkaround;
    return o;
}

template<typename Args> void wipe(Args& a)
{
    OPENSSL_cleanse(a.password.data(), a.password.size());
}

// Stream ops connect before they answer the call, so a wrong password or host fails the call
// itself and the stream never starts.
template<typename Op> bool openOrFail(FtpSession& s, Reply<Op>& reply)
{
    if (Outcome<void> o = s.open(); !o) {
        reply.error(o.failure());
        return false;
    }
    reply.ok();
    return true;
}

template<typename Op> ProgressSink progressTo(Stream<Op>& out)
{
    return [&out](const TransferProgress& p) { return out.event(toProgressEvent(p)); };
}

// A path holding U+FFFD fails the call before any session starts; the secret is wiped all the same.
template<typename Args, typename Op>
bool refuseReplaced(Args& a, const std::optional<Failure>& refused, Reply<Op>& reply)
{
    if (!refused)
        return false;
    wipe(a);
    reply.error(refused->message);
    return true;
}

// A call on a pooled connection; when a reused one turns out lost (the server closed it between
// the check and the call), the call runs once more on a new connection. Only calls that change
// nothing or can run twice come here.
template<typename Args, typename Call> auto onPooledSession(Args& a, const Call& call)
{
    const FtpTarget target = targetOf(a);
    const FtpOptions options = optionsOf(a);
    wipe(a);
    FtpSessionPool& pool = FtpSessionPool::instance();
    FtpSessionPool::Lease lease = pool.take(target, options);
    auto result = call(*lease);
    if (!result && lease.reused() && result.kind() == ErrorKind::Network) {
        FtpSessionPool::Lease again = pool.fresh(target, options);
        return call(*again);
    }
    return result;
}

} // namespace

void registerFtpOps(OpTable& table)
{
    table.on<op::ftpList>([](op::ftpList::Args a, Reply<op::ftpList> reply) {
        if (refuseReplaced(a, refuseReplacedName(a.path), reply))
            return;
        std::vector<std::string> log;
        Outcome<std::vector<RemoteEntry>> entries = onPooledSession(a, [&a, &log](FtpSession& s) {
            Outcome<std::vector<RemoteEntry>> listed = s.list(a.path);
            log = s.logLines();
            return listed;
        });
        if (!entries)
            reply.error(entries.failure());
        else
            reply.ok(FtpListingReply{toRemoteFileInfos(entries.value()), std::move(log)});
    });

    table.on<op::ftpStat>([](op::ftpStat::Args a, Reply<op::ftpStat> reply) {
        if (refuseReplaced(a, refuseReplacedName(a.path), reply))
            return;
        Outcome<RemoteEntry> e = onPooledSession(a, [&a](FtpSession& s) { return s.stat(a.path); });
        if (!e)
            reply.error(e.failure());
        else
            reply.ok(toRemoteFileInfo(e.value()));
    });

    table.on<op::ftpMkdirs>(
        [](op::ftpMkdirs::Args a, Reply<op::ftpMkdirs> reply) {
            if (refuseReplaced(a, refuseReplacedNames(a.dirs), reply))
                return;
            if (Outcome<void> r = onPooledSession(a, [&a](FtpSession& s) { return s.mkdirs(a.dirs); }); !r)
                reply.error(r.failure());
            else
                reply.ok();
        },
        {.timeout = 10min});

    // Files below the app's switch to chunked downloads (512 MiB) over slow links take a while.
    table.on<op::ftpReadFile>(
        [](op::ftpReadFile::Args a, Reply<op::ftpReadFile> reply) {
            if (refuseReplaced(a, refuseReplacedName(a.path), reply))
                return;
            Outcome<std::string> data =
                onPooledSession(a, [&a](FtpSession& s) { return s.readFile(a.path); });
            if (!data)
                reply.error(data.failure());
            else
                reply.ok(std::span(reinterpret_cast<const std::uint8_t*>(data->data()), data->size()));
        },
        {.timeout = 60min});

    table.on<op::ftpReadChunks>(
        [](op::ftpReadChunks::Args a, Reply<op::ftpReadChunks> reply, Stream<op::ftpReadChunks> out) {
            if (refuseReplaced(a, refuseReplacedName(a.path), reply))
                return;
            {
                // Back in the pool before the stream ends, for the download the app starts next.
                FtpSessionPool::Lease s = FtpSessionPool::instance().take(targetOf(a), optionsOf(a));
                wipe(a);
                if (!openOrFail(*s, reply))
                    return;
                s->readChunks(a.path, a.offset, a.chunkSize,
                              [&out](const DownloadChunk& c) { return out.event(toChunkEvent(c)); });
            }
            out.end();
        });

    table.on<op::ftpUpload>([](op::ftpUpload::Args a, Reply<op::ftpUpload> reply, Stream<op::ftpUpload> out) {
        if (refuseReplaced(a, refuseReplacedNames(a.remotePaths), reply))
            return;
        if (a.localPaths.size() != a.remotePaths.size()) {
            reply.error("ftpUpload: " + std::to_string(a.localPaths.size()) + " local paths but " +
                        std::to_string(a.remotePaths.size()) + " remote paths");
            return;
        }
        HeldBackProgress reports(progressTo(out));
        FtpTarget target = targetOf(a);
        const FtpOptions options = optionsOf(a);
        wipe(a);
        {
            FtpSessionPool& pool = FtpSessionPool::instance();
            FtpSessionPool::Lease s = pool.take(target, options);
            if (!openOrFail(*s, reply)) {
                OPENSSL_cleanse(target.password.data(), target.password.size());
                return;
            }
            // Many small files go faster over two logins, every other file on each; a second
            // login the server refuses leaves the batch on the first.
            std::optional<FtpSessionPool::Lease> second;
            if (a.localPaths.size() >= kTwoConnectionsFrom) {
                second.emplace(pool.another(target, options));
                if (!(*second)->open())
                    second.reset();
            }
            OPENSSL_cleanse(target.password.data(), target.password.size());
            if (second) {
                FtpSession& other = **second;
                runUploadBatchOnTwo(
                    a.localPaths, a.remotePaths, reports.sink(),
                    [&](const std::vector<size_t>& files, const ProgressSink& sink) {
                        s->uploadPart(a.localPaths, a.remotePaths, files, sink);
                    },
                    [&](const std::vector<size_t>& files, const ProgressSink& sink) {
                        other.uploadPart(a.localPaths, a.remotePaths, files, sink);
                    });
            } else {
                s->upload(a.localPaths, a.remotePaths, reports.sink());
            }
            if (s->hasLeftovers() || (second && (*second)->hasLeftovers())) {
                // A broken connection kept its temporary files; the session connects again to
                // remove them (it does not go back to the pool).
                reports.release();
                out.end();
                s->removeLeftovers();
                if (second)
                    (*second)->removeLeftovers();
                return;
            }
        }
        reports.release();
        out.end();
    });

    table.onShutdown([] { FtpSessionPool::instance().closeAll(); });

    table.on<op::ftpDelete>([](op::ftpDelete::Args a, Reply<op::ftpDelete> reply, Stream<op::ftpDelete> out) {
        if (refuseReplaced(a, refuseReplacedName(a.path), reply))
            return;
        FtpSession s(targetOf(a), optionsOf(a));
        wipe(a);
        if (!openOrFail(s, reply))
            return;
        s.remove(a.path, a.isDir, progressTo(out));
        out.end();
    });
}

} // namespace velkor::native
