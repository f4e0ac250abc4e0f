/*
 * Finds, opens and checks the native library, then connects it to the API object that callers use
 * from the start. A background load only brings the file into memory on a thread; the remaining
 * steps are posted back to the context object's thread, where init() runs and releases the held
 * calls. The wire is published as the last step of a successful open, so its presence is the one
 * mark of being initialised.
 */
#include "native/NativeLib.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QObject>

#include "contract/ContractHash.h"
#include "native/NativeApiImpl.h"
#include "native/NativePorts.h"
#include "native/NativeWire.h"

namespace velkor {

NativeLib::NativeLib() : m_api(std::make_unique<NativeApiImpl>()), m_context(std::make_unique<QObject>()) {}

NativeLib::~NativeLib()
{
    // Destroying a std::thread that is still joinable terminates the process, and the loader uses
    // m_context, so it has to end before the members go.
    joinLoading();
    // The library stays loaded and keeps its threads; only this object's calls stop.
    m_api->attach(nullptr);
}

void NativeLib::holdCalls()
{
    // Once a wire exists a hold would have no end, since a further init() returns before it
    // reaches releaseCalls().
    if (!m_wire)
        m_api->holdCalls();
}

void NativeLib::initInBackground(std::function<void(Result<void>)> done, const QString& libraryPath)
{
    // The thread stays joinable until joinLoading(), so a load that has finished but whose posted
    // part has not run still counts as loading.
    if (m_wire || m_loading.joinable())
        return;
    holdCalls();
    Result<QString> found = locate(libraryPath);
    const QString path = found ? *found : QString();
    QObject* context = m_context.get();
    m_loading = std::thread([this, path, context, done = std::move(done)]() mutable {
        // The same file with the same hints: init() then finds it in memory.
        if (!path.isEmpty()) {
            QLibrary library(path);
            library.setLoadHints(QLibrary::PreventUnloadHint);
            // The result is not looked at here, as init() opens the file itself and reports the
            // failure. Destroying the QLibrary does not unload the file.
            library.load();
        }
        QMetaObject::invokeMethod(
            context,
            [this, path, done = std::move(done)] {
                // Posting this call was the thread's last step, so the join is short, and
                // isLoading() is already false when done runs.
                joinLoading();
                Result<void> result = init(path);
                if (done)
                    done(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

void NativeLib::joinLoading()
{
    // Joining a thread that was never started or was already joined would throw.
    if (m_loading.joinable())
        m_loading.join();
}

Result<QString> NativeLib::locate(const QString& libraryPath)
{
    QString path = libraryPath;
    if (path.isEmpty()) {
        Result<QString> found = defaultLibraryPath();
        if (!found)
            return found.error();
        path = *found;
    }
    if (Result<void> usable = NativeWire::check(path); !usable)
        return usable.error();
    return path;
}

NativeLib& NativeLib::instance()
{
    static NativeLib lib;
    return lib;
}

NativeApi& NativeLib::api()
{
    return *m_api;
}

QString NativeLib::description() const
{
    return m_wire ? m_wire->description() : QString();
}

QString NativeLib::libraryFileName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("velkor_native.dll");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("libvelkor_native.dylib");
#else
    return QStringLiteral("libvelkor_native.so");
#endif
}

Result<QString> NativeLib::defaultLibraryPath()
{
    // An unset and an empty variable both lead to the application's folder. With /opt/velkor on
    // Linux the result is /opt/velkor/libvelkor_native.so.
    QString dir = qEnvironmentVariable("VELKOR_NATIVE_DIR");
    if (dir.isEmpty()) {
        dir = QCoreApplication::applicationDirPath();
    } else if (!QDir::isAbsolutePath(dir)) {
        // A relative folder would be resolved against the current folder.
        return makeError(
            ErrorKind::State,
            QStringLiteral("VELKOR_NATIVE_DIR must name an absolute folder, not \"%1\"").arg(dir));
    }
    // Qt returns an empty folder when no application object exists yet.
    if (dir.isEmpty())
        return makeError(ErrorKind::State, QStringLiteral("The application's folder is not known"));
    return QDir(dir).absoluteFilePath(libraryFileName());
}

Result<void> NativeLib::init(const QString& libraryPath)
{
    if (m_wire)
        return makeError(ErrorKind::State, QStringLiteral("The native bridge must not be initialised twice"));
    joinLoading();
    Result<void> result = open(libraryPath);
    // Calls that waited are sent now, or fail as calls before init do.
    m_api->releaseCalls();
    return result;
}

Result<void> NativeLib::open(const QString& libraryPath)
{
    Result<QString> path = locate(libraryPath);
    if (!path)
        return path.error();
    Result<std::unique_ptr<NativeWire>> opened = NativeWire::open(*path);
    if (!opened)
        return opened.error();
    std::unique_ptr<NativeWire> wire = std::move(*opened);

    // Both hashes are compared as signed 32-bit values; an unsigned 4294967295 would become -1
    // here.
    const auto expected = static_cast<int32_t>(contract::kContentHash);
    const int32_t actual = wire->contentHash();
    // Compared before the library is given anything. On a mismatch the local wire is dropped and
    // m_wire stays null.
    if (actual != expected)
        return makeError(
            ErrorKind::State,
            QStringLiteral("The native library's content hash is %1 but the bindings expect %2: the "
                           "bindings and the library are out of step, rebuild the library (opened %3)")
                .arg(actual)
                .arg(expected)
                .arg(wire->description()));

    wire->registerPost(&NativePorts::post);
    velkor_messaging_data messaging{static_cast<int32_t>(sizeof(velkor_messaging_data)), expected};
    wire->initMessaging(&messaging);
    NativePorts::attachShutdownHook(wire->shutdownHook());

    // The API receives only a raw pointer; m_wire owns the object, which is why the destructor
    // detaches it first.
    m_wire = std::move(wire);
    m_api->attach(m_wire.get());
    return {};
}

} // namespace velkor
