/*
 * Keeps the app theme in memory and writes changes through to the settings store. A setter puts
 * the new value in its member, emits themeChanged so that listeners call theme() again, and only
 * then waits for the save. The outcome goes through reportSave, which logs and announces a failure
 * but leaves the value in use. After waiting, each task checks a QPointer to this object before it
 * touches a member or emits a signal.
 */
#include "app/RootAppState.h"

#include <QPointer>
#include <QStringList>

#include "app/NotSaved.h"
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
    // The coroutine keeps its own copy, because m_settings goes away with this object while a load
    // may still be pending.
    const SettingsStore settings = m_settings;
    // A stored value that cannot be read counts as absent: the default is used and the log says so.
    StoredAppThemeTexts texts;
    QStringList unread;
    // Turns a failed load into an absent value and notes its name and error, so one unreadable
    // entry does not stop the others from loading.
    auto take = [&unread](Result<std::optional<QString>> loaded, const char* name) {
        if (loaded)
            return loaded.value();
        unread.append(QLatin1String(name) + QStringLiteral(" (") + loaded.error().message + QLatin1Char(')'));
        return std::optional<QString>();
    };
    texts.style = take(co_await settings.loadAppThemeStyle(), "app theme style");
    texts.scheme = take(co_await settings.loadAppThemeScheme(), "app theme scheme");
    texts.customDark = take(co_await settings.loadCustomThemeDark(), "custom dark theme");
    texts.customLight = take(co_await settings.loadCustomThemeLight(), "custom light theme");
    if (!self)
        co_return;
    if (!unread.isEmpty())
        m_log.logError(LogKind::SystemMaintenance,
                       QStringLiteral("Settings that could not be read are at their defaults: ") +
                           unread.join(QStringLiteral("; ")));
    // Style and both custom themes are set before the one signal, so a listener that calls theme()
    // cannot see the new style with an old custom theme.
    const RestoredAppTheme restored = restoreAppThemeValues(texts);
    m_style = restored.style;
    m_customDark = restored.customDark;
    m_customLight = restored.customLight;
    m_restored = true;
    Q_EMIT themeChanged();
    if (restored.error)
        m_log.logError(LogKind::SystemMaintenance, restored.error->message);
}

void RootAppState::reportSave(const QString& what, const Result<void>& saved)
{
    if (saved)
        return;
    const QString message = settingNotSavedMessage(what, saved.error());
    m_log.logError(LogKind::SystemMaintenance, message);
    Q_EMIT failureTold(message);
}

QCoro::Task<void> RootAppState::setAppThemeStyle(AppThemeStyle style)
{
    const QPointer<RootAppState> self(this);
    m_style = style;
    Q_EMIT themeChanged();
    const SettingsStore settings = m_settings;
    Result<void> saved = co_await settings.saveAppThemeStyle(enumName(style));
    // The scheme text is written only after the style was saved, so saved holds the first failure
    // and a single report covers both entries.
    if (saved)
        saved = co_await settings.saveAppThemeScheme(appThemeSchemeTextFor(style));
    if (self)
        reportSave(QStringLiteral("The app theme"), saved);
}

QCoro::Task<void> RootAppState::setCustomDarkTheme(CustomAppTheme theme)
{
    const QPointer<RootAppState> self(this);
    m_customDark = theme;
    Q_EMIT themeChanged();
    const SettingsStore settings = m_settings;
    const Result<void> saved = co_await settings.saveCustomThemeDark(customAppThemeText(theme));
    if (self)
        reportSave(QStringLiteral("The custom dark theme"), saved);
}

QCoro::Task<void> RootAppState::setCustomLightTheme(CustomAppTheme theme)
{
    const QPointer<RootAppState> self(this);
    m_customLight = theme;
    Q_EMIT themeChanged();
    const SettingsStore settings = m_settings;
    const Result<void> saved = co_await settings.saveCustomThemeLight(customAppThemeText(theme));
    if (self)
        reportSave(QStringLiteral("The custom light theme"), saved);
}

} // namespace velkor
