#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/OpTable.h"
#include "core/RuntimeServices.h"
#include "core/WorkerPool.h"

namespace velkor::native {

// The library's core: the op table, the worker pool, the watchdog, the panic log and the app's post
// function. The C entry points use the global one; tests make their own.
class Runtime
{
public:
    struct Options
    {
        std::filesystem::path panicLogFile = PanicLog::defaultPath();
        std::size_t maxPoolThreads = 64;
    };

    Runtime();
    explicit Runtime(Options options);
    // Shuts down and waits for running pool tasks (tests); the global runtime is never destroyed.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The library's runtime with every module of Modules.def registered.
    static Runtime& global();

    OpTable& table() { return m_table; }
    WorkerPool& pool() { return m_pool; }
    PanicLog& panicLog() { return m_services->panicLog; }
    const std::shared_ptr<RuntimeServices>& services() const { return m_services; }

    void setPost(Poster::Fn fn) { m_services->poster.set(std::move(fn)); }

    // Decodes and checks the request, then runs the handler (inline or on the pool). Never blocks;
    // the request bytes are not used after it returns.
    void dispatch(std::int32_t op, std::int64_t replyPort, const std::uint8_t* request, std::size_t length);
    // Fails the call on `replyPort` before any handler saw it (e.g. a bad frame).
    void reject(std::int32_t op, std::int64_t replyPort, std::string_view message);

    // How long shutdown waits for all live sessions together.
    static constexpr std::chrono::milliseconds sessionShutdownLimit{5000};

    // Stops posting to the app, closes every session, runs the modules' shutdown hooks, stops the
    // workers. Idempotent.
    void shutdown();

private:
    void runJob(Job& job) noexcept;

    std::shared_ptr<RuntimeServices> m_services;
    WorkerPool m_pool;
    OpTable m_table;
    std::atomic<bool> m_shutDown{false};
};

} // namespace velkor::native
