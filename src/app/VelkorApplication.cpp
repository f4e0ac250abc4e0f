/*
 * Names the application, installs three application-wide widget helpers, and wraps event delivery
 * so that an exception is reported and ends there.
 */
#include "app/VelkorApplication.h"

#include "core/GuardedRun.h"
#include "widgets/FocusRing.h"
#include "widgets/FocusRule.h"
#include "widgets/WheelGuard.h"

namespace velkor {

VelkorApplication::VelkorApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Velkor"));
    setOrganizationName(QStringLiteral("Velkor"));
    WheelGuard::install(*this);
    FocusRule::install(*this);
    FocusRing::install(*this);
}

bool VelkorApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // std::current_exception() yields the caught exception only while this handler runs, so it
        // is taken here.
        reportUnhandled(kCrashKindUi, std::current_exception());
        return false;
    }
}

} // namespace velkor
