#pragma once

#include <optional>

#include <QMainWindow>

#include "app/HomePageState.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {

class HomePage;
class RootAppState;

// The application shell: the main window titled "Velkor", in the theme of the root state, showing
// the home page. It makes the root state and the home state, which live as long as it does.
class RootApp final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RootApp)

public:
    explicit RootApp(HomePageState::Dependencies dependencies, QWidget* parent = nullptr);
    ~RootApp() override;

    RootAppState& rootState() const { return *m_rootState; }
    HomePageState& homeState() const { return *m_homeState; }
    HomePage* homePage() const { return m_homePage; }

    // Restores the theme and starts the home state's loaders; main calls it once.
    void start();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void applyTheme();

    RootAppState* m_rootState = nullptr;
    HomePageState* m_homeState = nullptr;
    HomePage* m_homePage = nullptr;
    AppTunnelService& m_appTunnel;
    std::optional<AppTheme> m_appliedTheme;
};

} // namespace velkor
