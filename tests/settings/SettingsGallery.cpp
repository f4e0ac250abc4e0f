// The settings page and the logs page with sample values, to look at them as a user would:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bin/settings_gallery [tab index] [--logs] [--grab out.png]
#include <QApplication>
#include <QTabWidget>
#include <QTimer>

#include "platform/FileDialogs.h"
#include "settings/LogsPage.h"
#include "settings/SettingsPage.h"
#include "widgets/theme/ApplyAppTheme.h"
#include "widgets/theme/BuildAppTheme.h"

using namespace velkor;

// Shows one window, either the logs page or the settings page, filled from values made here. With
// a grab path it saves a picture of the window and quits by itself; otherwise it runs until the
// window is closed.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype grabAt = args.indexOf(QStringLiteral("--grab"));
    // Index 0 is the program's own name and -1 means the option is absent, so only a positive
    // index counts. With --grab as the last argument, value() gives an empty string and nothing is
    // grabbed.
    const QString grabPath = grabAt > 0 ? args.value(grabAt + 1) : QString();
    const bool logs = args.contains(QStringLiteral("--logs"));
    // Only the first argument is read as the tab index. Text that is no number, such as --logs,
    // gives 0.
    const int tab = args.size() > 1 ? args[1].toInt() : 0;

    SettingsValues values;
    values.signedIn = true;
    values.accountEmail = QStringLiteral("ada@example.com");
    // Tab 1 is opened with the custom dark style, so that the seed colour set below has a visible
    // effect.
    values.appThemeStyle = tab == 1 ? AppThemeStyle::CustomDark : AppThemeStyle::DarkTeal;
    values.customDarkTheme.seedColorArgb = 0xFF7E57C2;
    values.appFontPath = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    values.knownHosts = {
        {QStringLiteral("10.0.0.5:22"), QStringLiteral("SHA256:Zm9vYmFyYmF6cXV4cXV1eGNvcmdlZ3JhdWx0aWZ5")},
        {QStringLiteral("build.example.com:2222"),
         QStringLiteral("SHA256:aGVsbG8gd29ybGQgdGhpcyBpcyBhIGtleQ")}};
    applyAppTheme(app, buildAppTheme(values.appThemeStyle, values.customDarkTheme));

    // The actions keep a plain pointer to the dialogs; both live in main until the event loop has
    // ended.
    QtFileDialogs dialogs;
    SettingsActions actions;
    actions.fileDialogs = &dialogs;
    QWidget* window = nullptr;
    SettingsPage* page = nullptr;
    if (logs) {
        auto* logsPage = new LogsPage({});
        QList<LogEntry> entries;
        // The entries are appended oldest first, from an hour ago to now, the order that setLogs
        // expects.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        entries.append(
            LogEntry({.id = QStringLiteral("1"),
                      .timestampMs = now - 3600000,
                      .kind = LogKind::SystemMaintenance,
                      .message = QStringLiteral("Log maintenance: dropped 3 entries older than 30 days.")}));
        entries.append(LogEntry({.id = QStringLiteral("2"),
                                 .timestampMs = now - 600000,
                                 .kind = LogKind::SshConnected,
                                 .message = QStringLiteral("SSH session opened: root@10.0.0.5:22 (web-1)")}));
        // Three lines of text, one more than a row shows, to see the cut.
        entries.append(LogEntry(
            {.id = QStringLiteral("3"),
             .timestampMs = now - 300000,
             .level = LogLevel::Error,
             .kind = LogKind::SshError,
             .message = QStringLiteral(
                 "SSH error: connection refused by 10.0.0.9:22\nline two of the error\nline three")}));
        entries.append(LogEntry({.id = QStringLiteral("4"),
                                 .timestampMs = now,
                                 .kind = LogKind::VaultMutation,
                                 .message = QStringLiteral("Host added: web-2")}));
        logsPage->setLogs(entries);
        logsPage->setVerbosity(LogVerbosity::Verbose);
        window = logsPage;
    } else {
        page = new SettingsPage(actions);
        page->setValues(values);
        window = page;
    }
    window->resize(1280, 900);
    window->show();
    if (page)
        page->tabs()->setCurrentIndex(tab);
    if (!grabPath.isEmpty()) {
        // The timer can fire only once exec() runs, and the 400 ms give the window time to be laid
        // out and painted first.
        QTimer::singleShot(400, [window, grabPath] {
            window->grab().save(grabPath);
            QApplication::quit();
        });
    }
    return app.exec();
}
