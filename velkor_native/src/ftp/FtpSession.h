#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fileops/Outcome.h"
#include "fileops/RemoteEntry.h"
#include "fileops/TransferEvents.h"
#include "fileops/UploadBatch.h"
#include "ftp/FtpDialogue.h"
#include "ftp/FtpTarget.h"

typedef void CURL;
typedef void CURLM;
struct curl_slist;

namespace velkor::native {

// One FTP or FTPS connection for the length of one operation, driven by libcurl on the calling
// thread. The control connection stays open between the steps of an operation. Every command and
// reply is kept in its dialogue (FtpDialogue).
class FtpSession
{
public:
    FtpSession(FtpTarget target, FtpOptions options, FtpLimits limits = {});
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    // Connects, logs in and reads the server's features; the other calls open on demand.
    Outcome<void> open();

    Outcome<std::vector<RemoteEntry>> list(const std::string& path);
    Outcome<RemoteEntry> stat(const std::string& path);
    // Creates every folder that is missing; one that exists already counts as made.
    Outcome<void> mkdirs(const std::vector<std::string>& dirs);
    Outcome<std::string> readFile(const std::string& path);
    // The remote file's size, -1 when the server does not tell; fails when the file is missing.
    Outcome<int64_t> fileSize(const std::string& path);
    // Sends the file from offset on in pieces of chunkSize, then one done event.
    void readChunks(const std::string& path, int64_t offset, int64_t chunkSize, const ChunkSink& sink);
    // Each file gets one distinct key and at least one done event.
    void upload(const std::vector<std::string>& localPaths, const std::vector<std::string>& remotePaths,
                const ProgressSink& sink);
    // Sends only the files at the positions `files` of the lists (runUploadBatchPart).
    void uploadPart(const std::vector<std::string>& localPaths, const std::vector<std::string>& remotePaths,
                    const std::vector<size_t>& files, const ProgressSink& sink);
    // Removes the temporary files of uploads whose connection broke, over a new one.
    void removeLeftovers();
    bool hasLeftovers() const { return !m_leftovers.empty(); }
    // One event per removed item, then exactly one done event. Links are removed, never followed.
    void remove(const std::string& path, bool isDir, const ProgressSink& sink);

    std::vector<std::string> logLines() const { return m_dialogue.lines(); }

    // Logged in, and every step so far ended with an answer of the server (a cancelled or broken
    // transfer leaves the control connection in a state not known here).
    bool reusable() const { return m_opened && !m_broken; }
    // Reusable, and the server has neither closed the control connection nor said anything since.
    bool stillConnected() const;
    // A pooled session starts its next operation's dialogue with the login it made.
    void beginReusedOperation();
    bool usesMlsd() const { return m_mlsd; }
    // How long connecting and logging in took; zero before.
    std::chrono::steady_clock::duration loginTook() const { return m_loginTook; }

private:
    friend struct FtpCallbacks;
    enum class Kind
    {
        Dir,
        File,
        // No transfer and no folder: only the commands the step sends (CURLOPT_QUOTE).
        Commands
    };

    void prepare(const std::string& path, Kind kind);
    // Takes libcurl back to the login folder, so that the next step changes folder for real.
    void forgetFolder();
    // The options every step sets; raw is the path as in rawPath.
    void setOptions(const std::string& raw, bool noCwd);
    int perform();
    // One step through the multi interface, in place of curl_easy_perform.
    int transfer();
    Failure failure(const std::string& what, int code) const;
    Failure plainFailure(const std::string& what, int code) const;
    std::string absolute(const std::string& path) const;
    // The path as libcurl reads it from the URL (decoded), and the URL.
    std::string rawPath(const std::string& absolutePath, Kind kind) const;
    std::string url(const std::string& raw) const;
    Outcome<void> command(const std::string& line);
    // Several commands in one step, for pairs the server must get back to back (RNFR, RNTO).
    Outcome<void> commands(const std::vector<std::string>& lines);
    bool dirExists(const std::string& absolutePath);
    Outcome<void> ensureDir(const std::string& absolutePath, int depth);
    Outcome<std::string> listText(const std::string& path);
    // The file's size by SIZE, none when the server does not tell.
    std::optional<int64_t> sizeAfterTransfer(const std::string& absolutePath);
    UploadStep sendFile(std::FILE* file, int64_t size, const std::string& remotePath,
                        const std::function<bool(int64_t)>& progress);

    FtpTarget m_target;
    FtpOptions m_options;
    FtpLimits m_limits;
    CURL* m_curl = nullptr;
    CURLM* m_multi = nullptr; // holds the connection between steps
    bool m_inMulti = false;
    int m_connecting = -1;  // the socket libcurl is connecting, until it is writable
    bool m_dataDue = false; // the server named the passive data address, no socket opened yet
    // From the passive reply to the reply that starts the transfer (or refuses it): libcurl does
    // not watch the control connection then while the data connection's TLS handshake waits.
    bool m_dataStarting = false;
    int m_controlSocket = -1;
    curl_slist* m_connectTo = nullptr;
    // The address the dialer resolved the host to (through the App Tunnel's DNS), for libcurl.
    curl_slist* m_resolve = nullptr;
    // The App Tunnel refused this operation's connection (the text and kind it ends with).
    std::optional<Failure> m_tunnelRefusal;
    char m_errorBuffer[256] = {};
    std::string m_validation;     // why the target cannot be used at all, empty when it can
    std::string m_missingLibrary; // why libcurl could not be opened, empty once it is
    bool m_opened = false;
    std::chrono::steady_clock::duration m_loginTook{};
    bool m_mlsd = false;
    bool m_mlst = false;
    std::string m_entryPath;
    std::string m_controlAddress;
    std::string m_dialedControl;
    std::string m_refusedAddress;
    bool m_checkDataAddress = false; // passive data must go to the control connection's address
    FtpDialogue m_dialogue;
    bool m_broken = false;
    // The folder libcurl believes the connection stands in (the path it changed to last, "" for
    // the login folder), unknown after a failed step. libcurl skips the CWD of a step whose folder
    // is that one; a pooled connection's folder may have been removed or replaced meanwhile.
    std::optional<std::string> m_curlFolder{""};
    // This step's folder as libcurl remembers it after the step, none when the step leaves the
    // remembered folder as it was (absolute paths, sent without changing folder).
    std::optional<std::string> m_stepFolder;
    // The next step that changes folder checks it: the connection was reused, or a folder was
    // removed or renamed.
    bool m_folderUnchecked = false;
    std::deque<std::string> m_loginLog;
    std::vector<std::string> m_leftovers;
    // Temporaries a killed upload left beside the targets of this connection's uploads.
    StaleUploadSweeper m_stale;
    void sweepStale(const std::vector<std::string>& remotePaths);
};

} // namespace velkor::native
