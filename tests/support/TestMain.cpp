#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

#include "widgets/FocusRule.h"
#include "widgets/WheelGuard.h"

int main(int argc, char** argv)
{
    // Widgets run offscreen; no window manager or focus needed.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    // Keep tests away from the user's own data folders.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velkor"));
    QApplication::setOrganizationName(QStringLiteral("Velkor"));
    // As the app's own application does.
    velkor::WheelGuard::install(app);
    velkor::FocusRule::install(app);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
