#pragma once

#include <memory>

#include <QString>

#include "core/Result.h"
#include "native/NativeApi.h"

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

    // The app's one bridge, initialised by main() before anything else starts.
    static NativeLib& instance();

    // `libraryPath`: an absolute path, or empty for defaultLibraryPath(). Fails (and leaves the
    // object as it was) on a second init, a library that cannot be opened, a missing entry or a
    // content hash other than the bindings'.
    Result<void> init(const QString& libraryPath = {});
    bool isInitialised() const { return m_wire != nullptr; }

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
    static QString libraryFileName();

private:
    std::unique_ptr<NativeApiImpl> m_api;
    std::unique_ptr<NativeWire> m_wire;
};

} // namespace velkor
