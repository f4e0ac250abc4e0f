/*
 * Declares the top-level window, which adds no members beyond its constructor.
 */
#pragma once

#include <QMainWindow>

namespace velkor {

class MainWindow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace velkor
