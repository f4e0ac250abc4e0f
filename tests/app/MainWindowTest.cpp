/*
 * Checks that a newly built main window becomes visible with the title "Velkor".
 */
#include <gtest/gtest.h>

#include "app/MainWindow.h"

namespace velkor {

TEST(MainWindow, OpensTitledVelkor)
{
    MainWindow window;
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Velkor"));
    EXPECT_TRUE(window.isVisible());
}

} // namespace velkor
