#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStandardPaths>

// The main of the tests below the UI: no widgets are linked, so a layering slip fails to link.
int main(int argc, char** argv)
{
    // Keep tests away from the user's own data folders.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Velkor"));
    QCoreApplication::setOrganizationName(QStringLiteral("Velkor"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
