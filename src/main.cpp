#include <QApplication>

#include "app/MainWindow.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velkor"));
    QApplication::setOrganizationName(QStringLiteral("Velkor"));
    velkor::MainWindow window;
    window.show();
    return QApplication::exec();
}
