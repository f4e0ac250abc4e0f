/*
 * Gives the main window its title and its starting size.
 */
#include "app/MainWindow.h"

namespace velkor {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Velkor"));
    resize(1280, 800);
}

} // namespace velkor
