#pragma once

#include <QObject>
#include <qcorotask.h>

#include "core/storage/SettingsStore.h"
#include "core/theme/AppThemeStyle.h"
#include "core/theme/CustomAppTheme.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {

class LogBook;

// The root view's state for the whole run: the app theme style and the two custom themes. They start
// at their defaults (dark teal), are replaced once by the restore, and change afterwards only
// through the setters, which the settings screens reach through the home page.
class RootAppState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RootAppState)

public:
    RootAppState(SettingsStore settings, LogBook& log, QObject* parent = nullptr);

    AppThemeStyle appThemeStyle() const { return m_style; }
    const CustomAppTheme& customDarkTheme() const { return m_customDark; }
    const CustomAppTheme& customLightTheme() const { return m_customLight; }
    // The theme of the style; the custom theme counts only for the two custom styles.
    AppTheme theme() const;
    bool isRestored() const { return m_restored; }

    // Reads the style, the older scheme and the two custom themes, and applies them in one update.
    // A custom theme that cannot be read stays at its default, with one error log entry.
    QCoro::Task<void> restoreAppTheme();

    // Each changes the state (the shell shows it at once), then saves; a failed save is logged and
    // told (failureTold), and the theme stays in use for the run.
    QCoro::Task<void> setAppThemeStyle(AppThemeStyle style);
    QCoro::Task<void> setCustomDarkTheme(CustomAppTheme theme);
    QCoro::Task<void> setCustomLightTheme(CustomAppTheme theme);

Q_SIGNALS:
    void themeChanged();
    // A theme change could not be saved; already logged. The window shows it.
    void failureTold(const QString& message);

private:
    void reportSave(const QString& what, const Result<void>& saved);

    SettingsStore m_settings;
    LogBook& m_log;
    AppThemeStyle m_style = AppThemeStyle::DarkTeal;
    CustomAppTheme m_customDark;
    CustomAppTheme m_customLight;
    bool m_restored = false;
};

} // namespace velkor
