// Opens the native library named on the command line and quits: the library's shutdown hook must run
// once as the application ends. Driven by NativeShutdownTest.
#include <QCoreApplication>

#include "native/NativeLib.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    velkor::NativeLib first;
    velkor::NativeLib second;
    const QString path = QString::fromLocal8Bit(argv[1]);
    // Two bridges on one library attach its hook once.
    if (!first.init(path) || !second.init(path))
        return 1;
    return 0;
}
