#include <cstdio>

#include <QMessageBox>

#include "app/AppRuntime.h"
#include "app/RootApp.h"
#include "app/StartupProbe.h"
#include "app/VelkorApplication.h"
#include "native/NativeLib.h"

namespace {

// Nobody sees a dialog on a display-less platform; the message on stderr is all there is.
bool canShowDialogs()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal");
}

int failStartup(velkor::VelkorApplication& app, const QString& message)
{
    std::fprintf(stderr, "Velkor cannot start: %s\n", message.toLocal8Bit().constData());
    if (!canShowDialogs())
        return 1;
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Velkor cannot start"), message,
                                QMessageBox::Close);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, &app, [&app] { app.exit(1); });
    box->open();
    return velkor::VelkorApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    velkor::StartupProbe probe;
    velkor::VelkorApplication app(argc, argv);

    // The native library first: without it nothing else starts, and no crash path exists yet.
    const velkor::Result<void> native = velkor::NativeLib::instance().init();
    if (!native)
        return failStartup(app, native.error().message);

    // The crash path, then the guarded run: every error from here on becomes a crash record.
    velkor::AppRuntime runtime;
    velkor::RootApp root(runtime.dependencies());
    probe.watch(root);
    root.start();
    root.show();
    return velkor::VelkorApplication::exec();
}
