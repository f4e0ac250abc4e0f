/*
 * Builds the page for a sidebar section and connects it to the home state. buildSectionPage picks
 * the builder; the vault pages that open hosts or run snippets get their hooks from
 * vaultSessionHooks, and the sync page gets hooks of its own. The sync page is filled once when it
 * is built and again whenever hosts or SSH keys change. Its hooks hold a plain pointer to the home
 * state, which must therefore outlive their use.
 */
#include "app/SectionPages.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app/HomePageState.h"
#include "app/HomeSettingsPages.h"
#include "app/MacroOperations.h"
#include "app/VaultSectionPages.h"
#include "cloud/SyncPage.h"
#include "platform/FileDialogs.h"
#include "sessions/WorkspaceState.h"
#include "tunnel/AppTunnelPage.h"
#include "widgets/PageHeader.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {
namespace {

template<typename Signal>
SectionPlaceholder* placeholder(SidebarSection section, HomePageState& state, QWidget* parent, Signal changed,
                                std::function<QString()> status)
{
    auto* page = new SectionPlaceholder(sidebarSectionLabel(section), std::move(status), parent);
    QObject::connect(&state, changed, page, &SectionPlaceholder::refresh);
    return page;
}

} // namespace

VaultSessionHooks vaultSessionHooks(HomePageState& state)
{
    // The hooks may be kept longer than the home state. Once it is gone, opening a host or running
    // a snippet does nothing and canRunSnippet answers false.
    const QPointer<HomePageState> s(&state);
    return {.openSession =
                [s](const VaultHost& host) {
                    if (s)
                        s->workspaceSlice().openSession(host);
                },
            .runSnippet =
                [s](const Snippet& snippet) {
                    if (s)
                        s->workspaceSlice().workspace().runSnippet(snippet);
                },
            .canRunSnippet = [s] { return s && s->workspaceSlice().workspace().canRunSnippet(); }};
}

// Calls refresh before it returns, so whatever the status function captures must be ready when the
// placeholder is constructed.
SectionPlaceholder::SectionPlaceholder(const QString& title, std::function<QString()> status, QWidget* parent)
    : QWidget(parent), m_statusText(std::move(status))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(pageContentMargins());
    column->setSpacing(8);
    m_title = makePageTitle(title, this);
    m_status = new QLabel(this);
    // Plain text, so that markup characters inside a status are shown as they are and not parsed
    // as rich text.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextRole(m_status, TextRole::Muted);
    column->addWidget(m_title);
    column->addWidget(m_status);
    column->addStretch(1);
    refresh();
}

void SectionPlaceholder::refresh()
{
    m_status->setText(m_statusText ? m_statusText() : QString());
}

static QWidget* buildSyncSectionPage(HomePageState& state, QWidget* parent)
{
    HomePageState* s = &state;
    // The page shows the expiry message; it exists once the hooks are handed over.
    auto shown = std::make_shared<QPointer<SyncPage>>();
    SyncPage::Hooks hooks;
    hooks.run = [s](SyncApproval approve) { return s->runSync(std::move(approve)); };
    // The pointer is read when a session expires, not when the hook is made. The shared box is
    // what lets the hook see a page that is created only after the hooks were moved into it.
    hooks.onSessionExpired = [s, shown] { return s->handleSessionExpired(shown->data()); };
    hooks.onLog = [s](LogLevel level, QString message) {
        if (level == LogLevel::Error)
            s->logError(LogKind::SystemMaintenance, message);
        else
            s->logInfo(LogKind::SystemMaintenance, message);
    };
    auto* page = new SyncPage(std::move(hooks), SyncStatusStore(state.preferences()), parent);
    *shown = page;
    const QPointer<SyncPage> guard(page);
    auto refresh = [s, guard] {
        if (guard)
            guard->setItems(s->vault().hosts(), s->vault().sshKeys());
    };
    // The signals report only later changes, so the page needs this first fill by hand.
    refresh();
    // The page is the context object, so Qt drops the connection when the page is destroyed.
    QObject::connect(s, &HomePageState::hostsChanged, page, refresh);
    QObject::connect(s, &HomePageState::sshKeysChanged, page, refresh);
    return page;
}

QWidget* buildSectionPage(SidebarSection section, HomePageState& state, QWidget* parent)
{
    switch (section) {
    case SidebarSection::Hosts:
        return buildHostsSection(state, vaultSessionHooks(state), parent);
    case SidebarSection::Keychain:
        return buildKeychainSection(state, parent);
    case SidebarSection::Vpn: {
        // The operating system's dialogs hold nothing, so one serves every page.
        static QtFileDialogs fileDialogs;
        return new AppTunnelPage({.service = state.appTunnel(),
                                  .preferences = state.preferences(),
                                  .secureStore = state.secureStore(),
                                  .clock = state.clock(),
                                  .fileDialogs = fileDialogs,
                                  .runKey = state.settingsStore().runMasterKey()},
                                 parent);
    }
    case SidebarSection::Sync:
        return buildSyncSectionPage(state, parent);
    case SidebarSection::Snippets:
        return buildSnippetsSection(state, vaultSessionHooks(state), parent);
    case SidebarSection::Macros:
        return buildMacrosSection(state, parent);
    case SidebarSection::Logs:
        return buildLogsSectionPage(state, parent);
    case SidebarSection::Settings:
        return buildSettingsSectionPage(state, parent);
    }
    // Reached only by a value outside the enumerators handled above. Leaving out a default lets
    // the compiler warn when a new section has no page.
    return nullptr;
}

} // namespace velkor
