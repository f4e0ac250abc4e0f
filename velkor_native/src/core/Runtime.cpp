#include "core/Runtime.h"

#include <string>

#include "core/Guard.h"

namespace velkor::native {

void registerAllModules(OpTable& table);

Runtime::Runtime() : Runtime(Options{}) {}

Runtime::Runtime(Options options)
    : m_services(std::make_shared<RuntimeServices>(std::move(options.panicLogFile))),
      m_pool(options.maxPoolThreads), m_table(*this)
{}

Runtime::~Runtime()
{
    shutdown();
    m_pool.stop(std::chrono::milliseconds::max());
}

Runtime& Runtime::global()
{
    // Never destroyed: worker threads and sessions may outlive static destruction at exit.
    static Runtime* runtime = [] {
        auto* rt = new Runtime();
        registerAllModules(rt->table());
        return rt;
    }();
    return *runtime;
}

void Runtime::reject(std::int32_t op, std::int64_t replyPort, std::string_view message)
{
    const OpTable::Entry* entry = m_table.find(op);
    m_services->poster.post(replyPort, failureMessage(entry ? entry->info : nullptr, message));
}

void Runtime::dispatch(std::int32_t op, std::int64_t replyPort, const std::uint8_t* request,
                       std::size_t length)
{
    const OpTable::Entry* entry = m_table.find(op);
    if (!entry) {
        m_services->poster.post(replyPort,
                                failureMessage(nullptr, "unknown operation " + std::to_string(op)));
        return;
    }
    WireReader reader(request, length);
    Job job;
    bool prepared = false;
    try {
        prepared = entry->prepare(m_services, replyPort, reader, job);
    } catch (const std::exception& e) {
        reader.fail(e.what());
    }
    if (!prepared) {
        reject(op, replyPort,
               "malformed request for " + std::string(entry->info->name) + " (op " + std::to_string(op) +
                   "): " + reader.error());
        return;
    }
    if (entry->options.runOn == RunOn::Caller) {
        const std::shared_ptr<CallState> call = job.call;
        runJob(job);
        if (!call->answered())
            call->armTimeout(entry->options.timeout);
        return;
    }
    // A refused job (after shutdown) is dropped; its reply handle then answers on its own.
    m_pool.submit([this, job = std::move(job)]() mutable { runJob(job); });
}

void Runtime::runJob(Job& job) noexcept
{
    const std::string where = std::string(job.op->name) + " (op " + std::to_string(job.op->number) + ")";
    const std::string panic = runGuarded(job.run, m_services->panicLog, where);
    if (!panic.empty()) {
        // The handler may have moved its handles away; answer through the job's own copies.
        if (!job.call->panic(panic) && job.stream)
            job.stream->panic(panic);
    }
    job.call.reset();
    job.stream.reset();
}

void Runtime::shutdown()
{
    if (m_shutDown.exchange(true))
        return;
    m_services->poster.disable();
    // Every session ends before the library goes (a worker must not run into unloaded code),
    // all closed at once and waited for together.
    m_services->sessions.closeAll(sessionShutdownLimit);
    for (const auto& hook : m_table.shutdownHooks()) {
        std::function<void()> task = hook;
        runGuarded(task, m_services->panicLog, "shutdown");
    }
    m_pool.stop(std::chrono::seconds(2));
    m_services->watchdog.stop();
}

} // namespace velkor::native
