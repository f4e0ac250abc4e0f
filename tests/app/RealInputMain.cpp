#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

#include "app/RealInput.h"
#include "app/VelkorApplication.h"

// The real-input suites run the app's windows on a real X display with a window manager, so that
// focus, activation and input come as a user's do (xdotool), not as events a test hands a widget.
int main(int argc, char** argv)
{
    // Listing the tests needs no display.
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || QByteArray(argv[i]).startsWith("--gtest_list_tests");
    const QString why = listing ? QStringLiteral("listing") : velkor::test::realInput::start();
    if (!why.isEmpty())
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QStandardPaths::setTestModeEnabled(true);
    int code = 0;
    {
        // The app's own application: its wheel, click and focus-ring rules.
        velkor::VelkorApplication app(argc, argv);
        testing::InitGoogleTest(&argc, argv);
        code = RUN_ALL_TESTS();
    }
    velkor::test::realInput::stop();
    return code;
}
