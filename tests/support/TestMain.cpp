#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

#include "support/CrashRecordCheck.h"
#include "widgets/FocusRule.h"
#include "widgets/WheelGuard.h"

int main(int argc, char** argv)
{
    // Widgets run offscreen; no window manager or focus needed. A look at them on a real display
    // (screenshots) names its platform.
    const QByteArray platform = qgetenv("VELKOR_TEST_PLATFORM");
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArrayLiteral("offscreen") : platform);
    // Keep tests away from the user's own data folders.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velkor"));
    QApplication::setOrganizationName(QStringLiteral("Velkor"));
    // As the app's own application does.
    velkor::WheelGuard::install(app);
    velkor::FocusRule::install(app);
    testing::InitGoogleTest(&argc, argv);
    velkor::test::installCrashRecordCheck();
    return RUN_ALL_TESTS();
}
