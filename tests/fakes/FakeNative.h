#pragma once

#include <QByteArray>
#include <QLibrary>
#include <QString>

#include "fakes/FakeNativeScript.h"

namespace velkor::test {

// The test's handle on the scripted fake native library: the same file the bridge opens, so both
// share the fake's one state. Resets the script on construction.
class FakeNative
{
public:
    static QString libraryPath() { return QStringLiteral(VELKOR_FAKE_NATIVE_DIR "/libvelkor_native.so"); }
    static QString missingEntryLibraryPath()
    {
        return QStringLiteral(VELKOR_FAKE_NATIVE_MISSING_ENTRY_DIR "/libvelkor_native.so");
    }

    FakeNative() : m_library(libraryPath())
    {
        m_library.setLoadHints(QLibrary::PreventUnloadHint);
        if (m_library.load()) {
            m_reset = fn<velkor_fake_reset_fn>("velkor_fake_reset");
            m_script = fn<velkor_fake_script_fn>("velkor_fake_script");
            m_setHash = fn<velkor_fake_set_content_hash_fn>("velkor_fake_set_content_hash");
            m_hold = fn<velkor_fake_hold_replies_fn>("velkor_fake_hold_replies");
            m_release = fn<velkor_fake_release_reversed_fn>("velkor_fake_release_reversed");
            m_fromThread = fn<velkor_fake_post_from_thread_fn>("velkor_fake_post_from_thread");
            m_dispatches = fn<velkor_fake_dispatch_count_fn>("velkor_fake_dispatch_count");
            m_messaging = fn<velkor_fake_messaging_count_fn>("velkor_fake_messaging_count");
            m_lastRequest = fn<velkor_fake_last_request_fn>("velkor_fake_last_request");
        }
        if (m_reset)
            m_reset();
    }

    bool isLoaded() const { return m_reset != nullptr; }
    // Forgets the script, the recorded requests and the counters.
    void reset() { m_reset(); }
    QString errorString() const { return m_library.errorString(); }

    // Each call of `op` posts this message to its reply port (after those scripted before).
    void reply(int op, const QByteArray& message) { script(op, 0, message); }
    // ... or to the stream's sink.
    void sink(int op, const QByteArray& message) { script(op, 1, message); }
    // ... or to the reply port, followed by the call's own request bytes.
    void echo(int op, const QByteArray& prefix) { script(op, 2, prefix); }
    void setContentHash(int32_t hash) { m_setHash(hash); }
    void holdReplies(bool hold) { m_hold(hold); }
    int releaseReversed() { return m_release(); }
    void postFromThread(bool on) { m_fromThread(on); }
    int dispatchCount() const { return m_dispatches(); }
    int messagingCount() const { return m_messaging(); }
    // The last request of `op`; null when none came.
    QByteArray lastRequest(int op) const
    {
        const int32_t n = m_lastRequest(op, nullptr, 0);
        if (n < 0)
            return {};
        QByteArray out(n, '\0');
        m_lastRequest(op, reinterpret_cast<uint8_t*>(out.data()), n);
        return out.isNull() ? QByteArray("") : out;
    }

private:
    template<typename F> F fn(const char* name) { return reinterpret_cast<F>(m_library.resolve(name)); }
    void script(int op, int target, const QByteArray& m)
    {
        m_script(op, target, reinterpret_cast<const uint8_t*>(m.constData()), static_cast<int32_t>(m.size()));
    }

    QLibrary m_library;
    velkor_fake_reset_fn m_reset = nullptr;
    velkor_fake_script_fn m_script = nullptr;
    velkor_fake_set_content_hash_fn m_setHash = nullptr;
    velkor_fake_hold_replies_fn m_hold = nullptr;
    velkor_fake_release_reversed_fn m_release = nullptr;
    velkor_fake_post_from_thread_fn m_fromThread = nullptr;
    velkor_fake_dispatch_count_fn m_dispatches = nullptr;
    velkor_fake_messaging_count_fn m_messaging = nullptr;
    velkor_fake_last_request_fn m_lastRequest = nullptr;
};

} // namespace velkor::test
