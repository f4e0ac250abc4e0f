#include "app/RootApp.h"

#include <QApplication>
#include <QCloseEvent>

#include "app/HomePage.h"
#include "app/RootAppState.h"
#include "core/GuardedRun.h"
#include "widgets/SnackBar.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

RootApp::RootApp(HomePageState::Dependencies dependencies, QWidget* parent)
    : QMainWindow(parent), m_appTunnel(dependencies.appTunnel)
{
    setWindowTitle(QStringLiteral("Velkor"));
    resize(1280, 800);
    m_rootState = new RootAppState(SettingsStore(dependencies.preferences, dependencies.secureStore),
                                   dependencies.log, this);
    // The default theme is in place before the first widget is made, so none is polished twice.
    applyTheme();
    connect(m_rootState, &RootAppState::themeChanged, this, &RootApp::applyTheme);
    connect(m_rootState, &RootAppState::failureTold, this, [this](const QString& message) {
        SnackBar::showError(this, message, SnackBar::readingTimeMs(message));
    });
    m_homeState = new HomePageState(dependencies, this);
    m_homeState->setRootState(m_rootState);
    m_homePage = new HomePage(*m_homeState, m_appTunnel, this);
    setCentralWidget(m_homePage);
}

RootApp::~RootApp()
{
    m_homeState->dispose();
}

void RootApp::start()
{
    spawn(m_rootState->restoreAppTheme());
    m_homeState->start();
}

void RootApp::applyTheme()
{
    // The chosen style shows whatever the system's light or dark setting is. The same theme again
    // (the stored one is usually the default already in place) would only repolish every widget.
    AppTheme theme = m_rootState->theme();
    if (theme == m_appliedTheme)
        return;
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        applyAppTheme(*app, theme);
        m_appliedTheme = std::move(theme);
    }
}

void RootApp::closeEvent(QCloseEvent* event)
{
    m_homeState->dispose();
    QMainWindow::closeEvent(event);
}

} // namespace velkor
