#include "app/SectionPages.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app/HomePageState.h"
#include "cloud/SyncPage.h"
#include "widgets/theme/ApplyAppTheme.h"
#include "app/HomeSettingsPages.h"
#include "app/VaultSectionPages.h"

namespace velkor {
namespace {

QString countOf(qsizetype n, const char* one, const char* many)
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

// What a vault list shows: its load error, that it is loading, or how many items it has.
QString listStatus(const VaultListState& state, qsizetype count, const char* one, const char* many)
{
    if (state.error)
        return *state.error;
    if (state.loading || !state.loaded)
        return QStringLiteral("Loading…");
    return countOf(count, one, many);
}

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
    const QPointer<HomePageState> s(&state);
    return {.openSession =
                [s](const VaultHost& host) {
                    if (s)
                        s->openSession(host);
                },
            .runSnippet = {},
            .canRunSnippet = {}};
}

SectionPlaceholder::SectionPlaceholder(const QString& title, std::function<QString()> status, QWidget* parent)
    : QWidget(parent), m_statusText(std::move(status))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(8);
    m_title = new QLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    QFont headline = m_title->font();
    headline.setPointSizeF(headline.pointSizeF() * 1.6);
    headline.setWeight(QFont::DemiBold);
    m_title->setFont(headline);
    m_status = new QLabel(this);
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
    hooks.run = [s] { return s->runSync(); };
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
            guard->setItems(s->hosts(), s->sshKeys());
    };
    refresh();
    QObject::connect(s, &HomePageState::hostsChanged, page, refresh);
    QObject::connect(s, &HomePageState::sshKeysChanged, page, refresh);
    return page;
}

QWidget* buildSectionPage(SidebarSection section, HomePageState& state, QWidget* parent)
{
    HomePageState* s = &state;
    switch (section) {
    case SidebarSection::Hosts:
        return buildHostsSection(state, vaultSessionHooks(state), parent);
    case SidebarSection::Keychain:
        return buildKeychainSection(state, parent);
    case SidebarSection::Vpn:
        return placeholder(section, state, parent, &HomePageState::tunnelStatusChanged, [s]() -> QString {
            return s->lastTunnelStatus() ? s->lastTunnelStatus()->message : QString();
        });
    case SidebarSection::Sync:
        return buildSyncSectionPage(state, parent);
    case SidebarSection::Snippets:
        return buildSnippetsSection(state, vaultSessionHooks(state), parent);
    case SidebarSection::Macros:
        return placeholder(section, state, parent, &HomePageState::macrosChanged,
                           [s]() -> QString { return listStatus(s->macrosState(), s->macros().size(), "macro", "macros"); });
    case SidebarSection::Logs:
        return buildLogsSectionPage(state, parent);
    case SidebarSection::Settings:
        return buildSettingsSectionPage(state, parent);
    }
    return nullptr;
}

} // namespace velkor
