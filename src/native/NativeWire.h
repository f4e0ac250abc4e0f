#pragma once

#include <memory>

#include <QByteArray>
#include <QLibrary>
#include <QString>

#include "contract/NativeEntryPoints.h"
#include "core/Result.h"

namespace velkor {

// The opened native library and its entries, each looked up by symbol name when the library opens.
class NativeWire
{
public:
    // Opens the library at an absolute path (never the current folder or the system's search path).
    static Result<std::unique_ptr<NativeWire>> open(const QString& absolutePath);
    // What open() checks before opening: an absolute path to a file that exists.
    static Result<void> check(const QString& absolutePath);
    ~NativeWire();
    NativeWire(const NativeWire&) = delete;
    NativeWire& operator=(const NativeWire&) = delete;

    // How the library was opened, e.g. "by open(/opt/velkor/libvelkor_native.so)".
    const QString& description() const { return m_description; }

    int32_t contentHash() const { return m_contentHash(); }
    void registerPost(velkor_post_fn fn) const { m_registerPost(fn); }
    intptr_t initMessaging(void* data) const { return m_initMessaging(data); }
    velkor_native_shutdown_fn shutdownHook() const { return m_shutdownHook(); }
    // Copies the request into a buffer of the library's and hands it over with the call frame.
    void dispatch(int32_t op, int64_t replyPort, const QByteArray& request) const;
    // The benchmark-only entry; null when the library has none.
    velkor_native_bench_stream_fn benchStream() const { return m_benchStream; }

private:
    NativeWire() = default;

    QLibrary m_library;
    QString m_description;
    velkor_native_dispatch_fn m_dispatch = nullptr;
    velkor_native_buffer_alloc_fn m_bufferAlloc = nullptr;
    velkor_native_buffer_resize_fn m_bufferResize = nullptr;
    velkor_native_content_hash_fn m_contentHash = nullptr;
    velkor_native_register_post_fn m_registerPost = nullptr;
    velkor_native_init_messaging_fn m_initMessaging = nullptr;
    velkor_native_shutdown_hook_fn m_shutdownHook = nullptr;
    velkor_native_bench_stream_fn m_benchStream = nullptr;
};

} // namespace velkor
