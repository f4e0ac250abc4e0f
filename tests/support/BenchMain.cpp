#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStandardPaths>

#include "platform/ProcessMemory.h"

int main(int argc, char** argv)
{
    // The app's own allocator settings, so that what a bench measures is what the app holds.
    velkor::configureProcessMemory();
    // Off screen unless the caller names a platform: a bench that times drawing asks for the real one.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velkor"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
