#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/model/Macro.h"
#include "vault/MacrosPage.h"

namespace velkor {

class HomePageState;

// The macro operations on the home state: recording from the active SSH session (start, pause and
// resume, stop and save), the macro dialog's create and edit, the delete question, and replaying a
// macro into the active SSH session. List changes are one state update, an info log line and the
// save of the whole list; a failed save is raised into the guarded run. Messages are snack bars
// over the window, shown while the home state and the window are still there.
class MacroOperations final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MacroOperations)

public:
    MacroOperations(HomePageState& state, QWidget* window, QObject* parent = nullptr);

    QCoro::Task<void> startMacroRecording(Macro macro);
    QCoro::Task<void> stopMacroRecording();
    void toggleMacroRecordingPause();
    QCoro::Task<void> createMacro();
    QCoro::Task<void> editMacro(Macro macro);
    QCoro::Task<void> deleteMacro(Macro macro);
    // Sends the body to the active session when it takes typed text (nothing otherwise); logged.
    void runMacro(const Macro& macro);
    void selectMacro(const Macro& macro);

    // The active session takes macros (the sessions that take snippets).
    static bool activeSessionTakesMacros(const HomePageState& state);
    static MacrosPageData macrosPageData(const HomePageState& state);
    // The page's callbacks: each starts its operation without awaiting it.
    MacrosPageActions macrosPageActions();

private:
    bool live() const;
    void notify(const QString& message);
    void reportMacroSave(const Result<void>& saved);

    QPointer<HomePageState> m_state;
    QPointer<QWidget> m_window;
};

// The macros section page over the home state, and the floating recording chip of the window.
QWidget* buildMacrosSection(HomePageState& state, QWidget* parent);
void installMacroRecordingChip(HomePageState& state, QWidget* window);

} // namespace velkor
