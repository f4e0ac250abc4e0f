/*
 * Opens the native library, looks up its entries and passes requests to it. open checks the path,
 * loads the file and resolves each symbol before it returns an object, so holders can call the
 * required entries without null tests. dispatch then copies each request into memory that the
 * library allocates and takes over.
 */
#include "native/NativeWire.h"

#include <cstring>

#include <QFileInfo>

namespace velkor {

namespace {

template<typename Fn>
bool resolve(QLibrary& library, const char* symbol, Fn& out, const QString& description, QString& error)
{
    // The cast is unchecked: the pointer type of out must match the signature the library exports,
    // or calls through it are undefined behaviour.
    out = reinterpret_cast<Fn>(library.resolve(symbol));
    if (out)
        return true;
    error = QStringLiteral("The native entry %1 could not be looked up: %2\nThe native library is often not "
                           "loaded correctly in that case; it was opened %3.")
                .arg(QLatin1String(symbol), library.errorString(), description);
    return false;
}

} // namespace

NativeWire::~NativeWire() = default; // the library stays loaded: its threads may still run

Result<void> NativeWire::check(const QString& absolutePath)
{
    const QFileInfo info(absolutePath);
    // Tested first because a bare name would leave the choice of file to the loader's search.
    if (!info.isAbsolute())
        return makeError(ErrorKind::State,
                         QStringLiteral("The native library must be opened by an absolute path, not \"%1\"")
                             .arg(absolutePath));
    // isFile is also false for a directory, which is thus turned away before loading.
    if (!info.isFile())
        return makeError(ErrorKind::Io,
                         QStringLiteral("The native library %1 does not exist").arg(absolutePath));
    return {};
}

Result<std::unique_ptr<NativeWire>> NativeWire::open(const QString& absolutePath)
{
    if (Result<void> usable = check(absolutePath); !usable)
        return usable.error();
    const QFileInfo info(absolutePath);

    std::unique_ptr<NativeWire> wire(new NativeWire);
    wire->m_library.setFileName(info.absoluteFilePath());
    // Has to be set before load(), since the hint has no effect on a library that is already
    // loaded.
    wire->m_library.setLoadHints(QLibrary::PreventUnloadHint);
    wire->m_description = QStringLiteral("by open(%1)").arg(info.absoluteFilePath());
    if (!wire->m_library.load())
        return makeError(ErrorKind::Io, QStringLiteral("The native library could not be opened %1: %2")
                                            .arg(wire->m_description, wire->m_library.errorString()));

    QString error;
    QLibrary& lib = wire->m_library;
    const QString& d = wire->m_description;
    // The chain stops at the first symbol that is missing, so error names exactly that one.
    if (!resolve(lib, "velkor_native_dispatch", wire->m_dispatch, d, error) ||
        !resolve(lib, "velkor_native_buffer_alloc", wire->m_bufferAlloc, d, error) ||
        !resolve(lib, "velkor_native_buffer_resize", wire->m_bufferResize, d, error) ||
        !resolve(lib, "velkor_native_content_hash", wire->m_contentHash, d, error) ||
        !resolve(lib, "velkor_native_register_post", wire->m_registerPost, d, error) ||
        !resolve(lib, "velkor_native_init_messaging", wire->m_initMessaging, d, error) ||
        !resolve(lib, "velkor_native_shutdown_hook", wire->m_shutdownHook, d, error))
        return makeError(ErrorKind::State, error);
    // Kept out of the chain above: when this symbol is missing the pointer is null and open still
    // succeeds.
    wire->m_benchStream =
        reinterpret_cast<velkor_native_bench_stream_fn>(lib.resolve("velkor_native_bench_stream"));
    return wire;
}

void NativeWire::dispatch(int32_t op, int64_t replyPort, const QByteArray& request) const
{
    // The length travels as int32_t, so a request must not exceed 2147483647 bytes.
    const auto len = static_cast<int32_t>(request.size());
    uint8_t* buffer = m_bufferAlloc(len);
    if (buffer && len > 0)
        std::memcpy(buffer, request.constData(), static_cast<size_t>(len));
    // The buffer belongs to the library from here on; a failed allocation still reaches dispatch,
    // which answers the call.
    m_dispatch(op, replyPort, buffer, buffer ? len : 0, buffer ? len : 0);
}

} // namespace velkor
