#include <cstdio>

#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "app/AppRuntime.h"
#include "app/HomePageState.h"
#include "app/Logo.h"
#include "app/RootApp.h"
#include "app/StartupProbe.h"
#include "app/VelkorApplication.h"
#include "native/NativeLib.h"
#include "platform/KeychainSecureStore.h"
#include "platform/ProcessMemory.h"

namespace {

// Nobody sees a dialog on a display-less platform; the message on stderr is all there is.
bool canShowDialogs()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal");
}

// Says why and ends the event loop with 1; false when there is nobody to show it to.
bool reportStartupFailure(velkor::VelkorApplication& app, const QString& message)
{
    std::fprintf(stderr, "Velkor cannot start: %s\n", message.toLocal8Bit().constData());
    if (!canShowDialogs())
        return false;
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Velkor cannot start"), message,
                                QMessageBox::Close);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, &app, [&app] { app.exit(1); });
    box->open();
    return true;
}

int failStartup(velkor::VelkorApplication& app, const QString& message)
{
    return reportStartupFailure(app, message) ? velkor::VelkorApplication::exec() : 1;
}

// Loading the native library takes as long as building the window and competes with it (the
// loader holds its lock while the libraries load, and no thread can start meanwhile), so it starts
// once the hosts are on screen, or half a second after the window is shown, whichever is first.
// Calls made before it is done wait for it. A library that then fails to load ends the app as a
// missing one does before the window is shown.
void initNativeOnceShown(velkor::VelkorApplication& app, velkor::RootApp& root)
{
    const QPointer<velkor::RootApp> window(&root);
    auto start = [&app, window] {
        velkor::NativeLib::instance().initInBackground([&app, window](const velkor::Result<void>& native) {
            if (native)
                return;
            if (window)
                window->hide();
            if (!reportStartupFailure(app, native.error().message))
                app.exit(1);
        });
    };
    velkor::HomePageState& state = root.homeState();
    auto* shown = new QObject(&root);
    QObject::connect(&state, &velkor::HomePageState::hostsChanged, shown, [&state, shown, start] {
        if (!state.vault().hostsState().loaded && !state.vault().hostsState().error)
            return;
        start();
        shown->deleteLater();
    });
    QTimer::singleShot(500, shown, [shown, start] {
        start();
        shown->deleteLater();
    });
}

} // namespace

int main(int argc, char** argv)
{
    velkor::configureProcessMemory();
    velkor::StartupProbe probe;
    velkor::VelkorApplication app(argc, argv);

    // Without the native library nothing starts. Only its file is looked for here; it is loaded
    // once the first screen is up, and calls wait for it until then.
    const velkor::Result<QString> native = velkor::NativeLib::locate();
    if (!native)
        return failStartup(app, native.error().message);
    velkor::NativeLib::instance().holdCalls();
    // Libraries the first screen loads, loaded beside it instead of in its way.
    velkor::preloadLogo();
    velkor::KeychainSecureStore::preloadClient();

    // The crash path, then the guarded run: every error from here on becomes a crash record.
    velkor::AppRuntime runtime;
    velkor::RootApp root(runtime.dependencies());
    probe.watch(root);
    root.start();
    root.show();
    initNativeOnceShown(app, root);
    return velkor::VelkorApplication::exec();
}
