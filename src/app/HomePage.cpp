#include "app/HomePage.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/HomePageState.h"
#include "app/HomeWorkspaceEnvironment.h"
#include "app/MacroOperations.h"
#include "app/SectionPages.h"
#include "app/Sidebar.h"
#include "app/TopBar.h"
#include "app/VaultSectionPages.h"
#include "core/storage/RunMasterKey.h"
#include "settings/MasterKeyDialog.h"
#include "widgets/CustomFonts.h"
#include "widgets/SnackBar.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

namespace {

// Where the keychain does not answer, the window says so once and asks for the run's master key;
// failures the home state tells show over it too.
void askForRunMasterKeyOver(HomePageState& state, QWidget* window)
{
    const QPointer<QWidget> anchor(window);
    RunMasterKey& run = state.runMasterKey();
    run.setAskNewKey(
        [anchor](const Error&) { return askMasterKey(anchor, MasterKeyDialog::Purpose::RunNewKey, {}); });
    run.setAskOpeningKey([anchor](RunMasterKey::Opens opens) {
        return askMasterKey(anchor, MasterKeyDialog::Purpose::OpenStored, std::move(opens));
    });
    QObject::connect(&state, &HomePageState::failureTold, window, [window](const QString& message) {
        SnackBar::showError(window, message, SnackBar::readingTimeMs(message));
    });
    QObject::connect(&state, &HomePageState::secureStoreMissing, window, [window] {
        SnackBar::show(
            window,
            QStringLiteral("The system keychain does not answer: Velkor asks for a master key "
                           "before it saves passwords or keys, and keeps it only until it closes."),
            SnackBar::longDurationMs);
    });
}

} // namespace

HomePage::HomePage(HomePageState& state, AppTunnelService& appTunnel, QWidget* parent)
    : QWidget(parent), m_state(state)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    outer->addWidget(m_scroll);

    m_content = new QWidget(m_scroll);
    m_content->setMinimumSize(minimumContentWidth, minimumContentHeight);
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = new Sidebar(state, m_content);
    row->addWidget(m_sidebar);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_topBar = new TopBar(state, appTunnel, m_content);
    column->addWidget(m_topBar);
    m_tabs = new QStackedWidget(m_content);
    m_sections = new QStackedWidget(m_tabs);
    m_tabs->addWidget(m_sections);
    // Dialogs of sessions open over this window, the workspace view made or not.
    state.workspaceSlice().environment().setDialogAnchor(this);
    column->addWidget(m_tabs, 1);
    row->addLayout(column, 1);
    m_scroll->setWidget(m_content);

    // Ctrl+K anywhere in the window: the launcher's key handler alone opens the palette.
    installCommandPalette(state, this, vaultSessionHooks(state));
    // Over the content, in the bottom-right corner, while a macro recording runs.
    installMacroRecordingChip(state, this);
    askForRunMasterKeyOver(state, this);

    connect(&m_state, &HomePageState::shellChanged, this, [this] {
        showSection();
        showTab();
    });
    connect(&m_state, &HomePageState::settingsChanged, this, &HomePage::applyFont);
    showSection();
    showTab();
    applyFont();
}

HomePage::~HomePage()
{
    // The text settings are the home layout's: without it the app's text is the theme's again.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyAppTextSettings(*app, std::nullopt, 1.0);
}

double HomePage::textScale(double appFontSize)
{
    return qBound(0.8, appFontSize / 14.0, 2.0);
}

void HomePage::showSection()
{
    const SidebarSection section = m_state.navigation().selectedSection();
    QWidget* page = m_pages.value(section);
    if (!page) {
        page = buildSectionPage(section, m_state, m_sections);
        m_pages.insert(section, page);
        m_sections->addWidget(page);
    }
    m_sections->setCurrentWidget(page);
}

QWidget* HomePage::workspaceView()
{
    if (!m_workspace) {
        m_workspace = buildWorkspaceView(m_state, m_tabs);
        m_tabs->addWidget(m_workspace);
    }
    return m_workspace;
}

void HomePage::showTab()
{
    if (m_state.navigation().currentTab() == HomeTab::Hosts)
        m_tabs->setCurrentIndex(0);
    else
        m_tabs->setCurrentWidget(workspaceView());
}

void HomePage::applyFont()
{
    // The whole application's text, dialogs opened later included; the rest follows the theme.
    const HomeSettings& settings = m_state.settingsSlice().settings();
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyAppTextSettings(*app,
                             settings.appFontFamily
                                 ? std::optional(CustomFonts::toolkitFamily(*settings.appFontFamily))
                                 : std::nullopt,
                             textScale(settings.appFontSize));
}

} // namespace velkor
