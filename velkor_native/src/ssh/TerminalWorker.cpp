#include "ssh/TerminalWorker.h"

#include "common/HopTrace.h"
#include "common/Utf8.h"
#include "net/Dialer.h"

namespace velkor::native {

bool TerminalWorker::deliver(std::string chunk)
{
    return post(m_prefixGuard.take(std::move(chunk)));
}

bool TerminalWorker::post(std::string chunk)
{
    if (chunk.empty() || m_listenerGone)
        return !m_listenerGone;
    if (!m_callbacks.output(std::move(chunk)))
        m_listenerGone = true;
    markHop(Hop::Post);
    return !m_listenerGone;
}

void TerminalWorker::finish(const std::optional<std::string>& error, bool panic)
{
    if (m_reported)
        return;
    m_reported = true;
    std::optional<std::string> told = error;
    if (error && !panic && !m_host.empty()) {
        Failure f = tunnelAware(m_host, m_port, Failure{*error, m_errorKind});
        told = std::move(f.message);
        m_errorKind = f.kind;
    }
    beforeEnd();
    std::function<void()> answerLate;
    markFinished([&] { answerLate = closeQueue(); },
                 [&] {
                     if (answerLate)
                         answerLate();
                     if (told && panic && m_callbacks.panic)
                         m_callbacks.panic(escapeKnownHostPrefix(toValidUtf8(*told)));
                     else if (told)
                         m_callbacks.error(escapeKnownHostPrefix(toValidUtf8(*told)), m_errorKind);
                     else
                         m_callbacks.end();
                 });
}

} // namespace velkor::native
