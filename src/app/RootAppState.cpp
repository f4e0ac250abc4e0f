#include "app/RootAppState.h"

#include <QPointer>

#include "core/UnhandledError.h"
#include "core/logs/LogBook.h"
#include "core/theme/StoredAppTheme.h"
#include "widgets/theme/BuildAppTheme.h"

namespace velkor {

RootAppState::RootAppState(SettingsStore settings, LogBook& log, QObject* parent)
    : QObject(parent), m_settings(settings), m_log(log)
{}

AppTheme RootAppState::theme() const
{
    switch (m_style) {
    case AppThemeStyle::CustomDark:
        return buildAppTheme(m_style, m_customDark);
    case AppThemeStyle::CustomLight:
        return buildAppTheme(m_style, m_customLight);
    default:
        return buildAppTheme(m_style);
    }
}

QCoro::Task<void> RootAppState::restoreAppTheme()
{
    const QPointer<RootAppState> self(this);
    const SettingsStore settings = m_settings;
    StoredAppThemeTexts texts;
    texts.style = valueOrRaise(co_await settings.loadAppThemeStyle());
    texts.scheme = valueOrRaise(co_await settings.loadAppThemeScheme());
    texts.customDark = valueOrRaise(co_await settings.loadCustomThemeDark());
    texts.customLight = valueOrRaise(co_await settings.loadCustomThemeLight());
    if (!self)
        co_return;
    const RestoredAppTheme restored = restoreAppThemeValues(texts);
    m_style = restored.style;
    m_customDark = restored.customDark;
    m_customLight = restored.customLight;
    m_restored = true;
    Q_EMIT themeChanged();
    if (restored.error)
        m_log.logError(LogKind::SystemMaintenance, restored.error->message);
}

QCoro::Task<void> RootAppState::setAppThemeStyle(AppThemeStyle style)
{
    m_style = style;
    Q_EMIT themeChanged();
    const SettingsStore settings = m_settings;
    raiseOnError(co_await settings.saveAppThemeStyle(enumName(style)));
    raiseOnError(co_await settings.saveAppThemeScheme(appThemeSchemeTextFor(style)));
}

QCoro::Task<void> RootAppState::setCustomDarkTheme(CustomAppTheme theme)
{
    m_customDark = theme;
    Q_EMIT themeChanged();
    const SettingsStore settings = m_settings;
    raiseOnError(co_await settings.saveCustomThemeDark(customAppThemeText(theme)));
}

QCoro::Task<void> RootAppState::setCustomLightTheme(CustomAppTheme theme)
{
    m_customLight = theme;
    Q_EMIT themeChanged();
    const SettingsStore settings = m_settings;
    raiseOnError(co_await settings.saveCustomThemeLight(customAppThemeText(theme)));
}

} // namespace velkor
