#pragma once

#include <functional>
#include <memory>
#include <thread>

#include <QString>

#include "core/Result.h"
#include "native/NativeApi.h"

class QObject;

namespace velkor {

class NativeApiImpl;
class NativeWire;

// The entry point of the bridge to the native library. init() opens the library, checks that it was
// built from the same contract (content hash), hands it the post function and the messaging data,
// and attaches its shutdown hook to the application's end; it succeeds once per object.
class NativeLib final
{
public:
    NativeLib();
    ~NativeLib();
    NativeLib(const NativeLib&) = delete;
    NativeLib& operator=(const NativeLib&) = delete;

    // The app's one bridge, initialised by main() once the first screen is up.
    static NativeLib& instance();

    // `libraryPath`: an absolute path, or empty for defaultLibraryPath(). Fails (and leaves the
    // object as it was) on a second init, a library that cannot be opened, a missing entry or a
    // content hash other than the bindings'.
    Result<void> init(const QString& libraryPath = {});
    bool isInitialised() const { return m_wire != nullptr; }

    // Calls made from now until init() has completed wait for it instead of failing; then they
    // are sent, or fail with the not-initialised error when init() failed.
    void holdCalls();
    // init() with the loading itself (the library and the libraries it needs, the larger part of
    // the time) on a thread of its own. The rest of init() runs later on this object's thread, in
    // its event loop, which then gets the outcome in `done`. Calls are held as by holdCalls().
    // Does nothing when already initialised or loading.
    void initInBackground(std::function<void(Result<void>)> done, const QString& libraryPath = {});
    bool isLoading() const { return m_loading.joinable(); }

    // The operations. Before init() has completed every call fails with the not-initialised error
    // and nothing is sent; the object is the same before and after.
    NativeApi& api();

    // How the library was opened, e.g. "by open(/opt/velkor/libvelkor_native.so)"; empty before init.
    QString description() const;
    // The opened library's entries; null before init (benchmarks and tests use its extra entries).
    const NativeWire* wire() const { return m_wire.get(); }

    // The library file in the folder named by VELKOR_NATIVE_DIR (absolute), else in the application's
    // own folder; never the current folder or the system's search path.
    static Result<QString> defaultLibraryPath();
    // The file init() would open (`libraryPath`, or empty for the default), with init()'s errors for
    // a bad path or a file that does not exist; cheap, nothing is opened.
    static Result<QString> locate(const QString& libraryPath = {});
    static QString libraryFileName();

private:
    Result<void> open(const QString& libraryPath);
    void joinLoading();

    std::unique_ptr<NativeApiImpl> m_api;
    // Receives the end of a background load; gone with this object, and with it what was posted.
    std::unique_ptr<QObject> m_context;
    std::thread m_loading;
    std::unique_ptr<NativeWire> m_wire;
};

} // namespace velkor
