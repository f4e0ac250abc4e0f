#pragma once

#include <memory>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include "sessions/smart/SmartTerminalSettings.h"

class QKeyEvent;
class QWidget;

namespace velkor {

class Clock;
class ClockTimer;
class WorkspaceSession;

// Follows what is typed into a terminal view: a copy of the command line, kept from the keys alone
// (never from the screen or the remote echo), and after a pause the command names that begin with
// it. The accept key takes the first suggestion; any key that accepts nothing goes on to the
// terminal as it came. Work on the key path is a few appends and a timer restart: suggestions are
// looked up when the timer fires.
class SmartTerminal final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SmartTerminal)

public:
    explicit SmartTerminal(Clock& clock, QObject* parent = nullptr);
    ~SmartTerminal() override;

    // The view whose keys are followed (its key presses pass through here first).
    void watch(QWidget* view);
    void setClock(Clock& clock);
    void setSettings(const SmartTerminalSettings& settings);
    const SmartTerminalSettings& settings() const { return m_settings; }
    // The session shown; each session keeps its own typed line.
    void setSession(std::shared_ptr<WorkspaceSession> session);

    // On for the session: its host's own choice when it has one, else the setting.
    bool enabledForSession() const;
    const QString& line() const { return m_line; }
    const QStringList& suggestions() const { return m_suggestions; }
    bool suggestionsVisible() const { return m_visible; }
    bool popupShown() const { return m_visible && !m_suggestions.isEmpty(); }
    bool timerPending() const { return m_timer != nullptr; }

    // Types the part of the suggestion not yet typed, as if from the keyboard; false (nothing sent)
    // when the suggestion does not start with the line as typed, adds nothing, or there is no session.
    bool acceptSuggestion(const QString& suggestion);
    // Hides the popup; the next tracked key looks up again.
    void hideSuggestions();

    // The key that accepts: Tab, Return or Space by the setting's lower-cased name, else Right.
    static int acceptKeyFor(const QString& name);

Q_SIGNALS:
    // The line, the suggestions or their visibility changed.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isAcceptKey(const QKeyEvent& event) const;
    // True when the key was taken for a suggestion and must not reach the terminal.
    bool onSmartTerminalKey(const QKeyEvent& event);
    void handleSmartTerminalKey(const QKeyEvent& event);
    void scheduleSuggestions();
    void refreshSuggestions();
    void resetSmartLine();

    Clock* m_clock;
    QPointer<QWidget> m_view;
    SmartTerminalSettings m_settings;
    std::shared_ptr<WorkspaceSession> m_session;
    QString m_line;
    // The lines of the sessions not shown, by session id.
    QHash<QString, QString> m_lines;
    QStringList m_suggestions;
    bool m_visible = false;
    std::unique_ptr<ClockTimer> m_timer;
};

} // namespace velkor
