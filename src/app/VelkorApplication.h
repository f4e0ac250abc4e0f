#pragma once

#include <QApplication>

namespace velkor {

// The application object; its notify() is the "ui" route of the guarded run: an exception out of
// an event handler (a paint, a click, a slot) is recorded as a crash and the event counts as not
// handled, so the app keeps running.
class VelkorApplication final : public QApplication
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VelkorApplication)

public:
    VelkorApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace velkor
