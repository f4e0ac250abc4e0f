#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <libssh/sftp.h>

#include "fileops/Outcome.h"
#include "fileops/RemoteEntry.h"
#include "fileops/TransferEvents.h"
#include "fileops/UploadBatch.h"
#include "sftp/SftpWriter.h"
#include "ssh/SshConnector.h"

namespace velkor::native {

// One SFTP connection, used by one operation at a time on the calling thread (the pool lends it to
// the next operation on the same target). Connects through
// SshConnector, so an untrusted host key fails open() with the known-host marker as its text.
// Reads are pipelined: many read requests stay in flight so a download is not one round trip
// per piece.
class SftpSession
{
public:
    explicit SftpSession(SshTarget target, SshConnectLimits limits = {});
    ~SftpSession();
    SftpSession(const SftpSession&) = delete;
    SftpSession& operator=(const SftpSession&) = delete;

    Outcome<void> open();
    // The last error of open() was the host key check: its text is the known-host marker.
    bool hostKeyRejected() const { return m_hostKeyRejected; }

    Outcome<std::vector<RemoteEntry>> list(const std::string& path);
    // Follows links: the kind and size are those of what the path names.
    Outcome<RemoteEntry> stat(const std::string& path);
    Outcome<void> mkdirs(const std::vector<std::string>& dirs);
    Outcome<std::string> readFile(const std::string& path);
    void readChunks(const std::string& path, int64_t offset, int64_t chunkSize, const ChunkSink& sink);
    void upload(const std::vector<std::string>& localPaths, const std::vector<std::string>& remotePaths,
                const ProgressSink& sink);
    // One event per removed item, then exactly one done event. A folder goes with everything in
    // it; links are removed, never followed, whatever isDir says.
    void remove(const std::string& path, bool isDir, const ProgressSink& sink);
    // Temporary files of uploads whose connection was lost before they could be removed.
    std::vector<std::string> takeLeftovers() { return std::exchange(m_leftovers, {}); }
    // Removes them, as far as the server lets it; a missing one is no failure.
    void removeLeftovers(const std::vector<std::string>& paths);
    // The folder the server starts the user in.
    Outcome<std::string> homePath();

    // Whether the next operation may use this session: open, still connected, no answer left
    // unread, and its last operation was not cut off by its listener.
    bool reusable() const;
    // Answers of the server that no request took yet.
    std::size_t unreadAnswers() const;
    // As reusable(), after handling without waiting whatever the server sent meanwhile: false
    // when it closed the connection or sent something nobody asked for.
    bool stillConnected();

    // The connected SSH session (after open()), for commands beside the SFTP channel.
    ssh_session sshSession() const { return m_ssh.get(); }

private:
    std::string errorText() const;
    bool connectionLost() const;
    Failure failure(const std::string& what) const;
    Outcome<void> ensureDir(const std::string& path, int depth);
    // Reads from offset to the end, handing each piece on in file order; consume answers false
    // to stop. Gives whether the end of the file was reached. With the size the server gave
    // (`sizeHint`, -1 when unknown) no request starts past it until the data got there.
    Outcome<bool> readFrom(sftp_file file, int64_t offset, int64_t sizeHint,
                           const std::function<bool(const char*, size_t)>& consume);
    // A folder's own entries, for collectForRemoval.
    Outcome<std::vector<RemoteEntry>> listForRemoval(const std::string& dir);
    UploadStep sendFile(std::FILE* file, int64_t size, const std::string& remotePath,
                        const std::function<bool(int64_t)>& progress);

    SshTarget m_target;
    SshConnectLimits m_limits;
    SshSessionHandle m_ssh;
    std::unique_ptr<SftpWriter> m_writer; // declared after m_ssh: its channel goes first
    sftp_session m_sftp = nullptr;
    bool m_hostKeyRejected = false;
    bool m_interrupted = false;
    std::vector<std::string> m_leftovers;
    // While a batch runs: its remote paths, how far they were asked about ahead, and those asks.
    struct Ahead
    {
        std::string path;
        uint32_t lstatId = 0;
        std::optional<SftpWriter::Lstat> there; // its answer, once read
        uint32_t openId = 0;                    // its temporary's open, once sent
        std::string target;
        std::string temporary;
    };
    void askAhead();
    void dropAhead(const Ahead& ahead);
    void openNextAhead();
    // Where a file goes and how its temporary opens, from what is there; the step when it cannot go.
    std::optional<UploadStep> placeFor(const std::string& remotePath, const SftpWriter::Lstat& there,
                                       std::string& target, SftpWriter::OpenAs& as);
    const std::vector<std::string>* m_batch = nullptr;
    std::size_t m_batchAsked = 0;
    std::deque<Ahead> m_ahead;
    // Temporaries a killed upload left beside the targets of this connection's uploads.
    StaleUploadSweeper m_stale;
    void sweepStale(const std::vector<std::string>& remotePaths);
};

} // namespace velkor::native
