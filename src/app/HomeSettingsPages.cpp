/*
 * Builds the settings and logs pages and ties each to the home state in both directions. State
 * signals run a refresh that hands the page a full set of current values, while the user's changes
 * go back through the operations object or the settings slice. The page is the receiver of its
 * connections, so they end with it. Signals tell only of later changes, which is why each page is
 * also filled once while it is built.
 */
#include "app/HomeSettingsPages.h"

#include <QVBoxLayout>

#include "app/HomePageState.h"
#include "app/RootAppState.h"
#include "app/SettingsOperations.h"
#include "core/GuardedRun.h"
#include "platform/FileDialogs.h"
#include "settings/LogsPage.h"
#include "settings/SettingsPage.h"

namespace velkor {

namespace {

// Owns the page's operations and its file dialogs for as long as the page lives.
class BoundSettingsPage final : public QWidget
{
public:
    BoundSettingsPage(HomePageState& state, QWidget* parent, FileDialogs* dialogs) : QWidget(parent)
    {
        // The root state is dereferenced here, so setRootState must have run before a settings
        // page is built.
        m_operations =
            new SettingsOperations(state, *state.rootState(), dialogs ? *dialogs : m_ownDialogs, this);
        m_page = new SettingsPage(m_operations->actions(), this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_page);
        const auto refresh = [this] { m_page->setValues(m_operations->values()); };
        // Some settings live outside HomeSettings: the sidebar's collapse, the session length and
        // the log verbosity announce themselves through these other signals.
        for (auto signal : {&HomePageState::settingsChanged, &HomePageState::accountChanged,
                            &HomePageState::shellChanged, &HomePageState::logsChanged})
            connect(&state, signal, this, refresh);
        connect(state.rootState(), &RootAppState::themeChanged, this, refresh);
        refresh();
    }

private:
    QtFileDialogs m_ownDialogs;
    SettingsOperations* m_operations = nullptr;
    SettingsPage* m_page = nullptr;
};

} // namespace

QWidget* buildSettingsSectionPage(HomePageState& state, QWidget* parent, FileDialogs* dialogs)
{
    return new BoundSettingsPage(state, parent, dialogs);
}

QWidget* buildLogsSectionPage(HomePageState& state, QWidget* parent)
{
    // The callback belongs to the page, which may outlive the state, so it checks a guarded
    // pointer first.
    const QPointer<HomePageState> guard(&state);
    auto* page = new LogsPage(
        [guard](LogVerbosity verbosity) {
            if (guard)
                spawn(guard->settingsSlice().setLogVerbosity(verbosity));
        },
        parent);
    const auto refresh = [page, &state] {
        page->setLogs(state.logs());
        page->setVerbosity(state.logVerbosity());
    };
    QObject::connect(&state, &HomePageState::logsChanged, page, refresh);
    refresh();
    return page;
}

} // namespace velkor
