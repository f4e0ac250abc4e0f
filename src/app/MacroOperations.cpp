/*
 * Runs the macro commands of the macros page and of the recording chip against the home state.
 * Commands that change the list put a new list into the vault, log the change, then await the save
 * and report a failure. Recording and replay both go to the focused session, looked up anew for
 * each command. The page and the chip have a MacroOperations object each, but the recording lives
 * in the home state, so one started on the page can be stopped from the chip.
 */
#include "app/MacroOperations.h"

#include <QVBoxLayout>

#include "app/HomePageState.h"
#include "core/GuardedRun.h"
#include "core/UnhandledError.h"
#include "sessions/SessionDriver.h"
#include "sessions/WorkspaceSession.h"
#include "sessions/WorkspaceState.h"
#include "sessions/macros/MacroRecording.h"
#include "sessions/macros/MacroRecordingChip.h"
#include "vault/RunEditorDialog.h"
#include "vault/VaultEdits.h"
#include "widgets/ConfirmDialog.h"
#include "widgets/SnackBar.h"

namespace velkor {

namespace {

// " on <title> (<user>@<host>:<port>)." after a macro's name in the log.
QString onSessionText(const WorkspaceSession& session)
{
    return QStringLiteral(" on ") + session.host().title() + QStringLiteral(" (") +
           hostAddressText(session.host()) + QStringLiteral(").");
}

// Macros record and replay where snippets go: the focused pane of the active split group.
std::shared_ptr<WorkspaceSession> activeMacroSession(const HomePageState& state)
{
    auto session = state.workspaceSlice().workspace().focusedSession();
    // Null both when no session has the focus and when the focused one takes no snippets, so
    // callers need a single check.
    return session && session->driver().takesSnippets() ? session : nullptr;
}

} // namespace

MacroOperations::MacroOperations(HomePageState& state, QWidget* window, QObject* parent)
    : QObject(parent), m_state(&state), m_window(window)
{}

// True while the state exists and is mounted and the window exists. The dialog operations ask
// before they open a dialog and again after it, because any of these can change while the user is
// answering.
bool MacroOperations::live() const
{
    return m_state && m_state->isMounted() && m_window;
}

// The message is dropped silently when there is no window left to show it over.
void MacroOperations::notify(const QString& message)
{
    if (live())
        SnackBar::show(m_window, message);
}

bool MacroOperations::activeSessionTakesMacros(const HomePageState& state)
{
    return activeMacroSession(state) != nullptr;
}

// A snapshot of the list, the selection and the recording. It does not follow later changes, so
// the page has to be given a new one after each.
MacrosPageData MacroOperations::macrosPageData(const HomePageState& state)
{
    const MacroRecording& recording = state.macroRecording();
    return {.macros = state.vault().macros(),
            .selectedMacroId = state.vault().selectedMacroId(),
            .recordingMacroId = recording.macroId(),
            .recording = recording.isRecording(),
            .canRun = activeSessionTakesMacros(state)};
}

MacrosPageActions MacroOperations::macrosPageActions()
{
    // The page keeps these callbacks, so each one checks that the operations object still exists.
    // Coroutines are spawned and return to the page at their first real wait; running and
    // selecting a macro are plain calls.
    const QPointer<MacroOperations> self(this);
    return {
        .createMacro =
            [self] {
                if (self)
                    spawn(self->createMacro());
            },
        .editMacro =
            [self](const Macro& macro) {
                if (self)
                    spawn(self->editMacro(macro));
            },
        .deleteMacro =
            [self](const Macro& macro) {
                if (self)
                    spawn(self->deleteMacro(macro));
            },
        .runMacro =
            [self](const Macro& macro) {
                if (self)
                    self->runMacro(macro);
            },
        .selectMacro =
            [self](const Macro& macro) {
                if (self)
                    self->selectMacro(macro);
            },
        .startRecording =
            [self](const Macro& macro) {
                if (self)
                    spawn(self->startMacroRecording(macro));
            },
        .stopRecording =
            [self] {
                if (self)
                    spawn(self->stopMacroRecording());
            },
    };
}

void MacroOperations::reportMacroSave(const Result<void>& saved)
{
    // A list that never loaded is not written over, and a write may fail: the change lives until
    // quit and the user is told so.
    if (saved || !m_state)
        return;
    const QString message = QStringLiteral("Macro change not saved: ") + saved.error().message;
    // The log gets the message even when the window is gone; only the snack bar depends on live().
    m_state->logError(LogKind::VaultMutation, message);
    if (live())
        SnackBar::showError(m_window, message, SnackBar::readingTimeMs(message));
}

void MacroOperations::selectMacro(const Macro& macro)
{
    if (m_state)
        m_state->vault().selectMacro(macro.id());
}

QCoro::Task<void> MacroOperations::startMacroRecording(Macro macro)
{
    if (!m_state)
        co_return;
    const auto session = activeMacroSession(*m_state);
    if (!session) {
        notify(QStringLiteral("Open an SSH session in Workspace to record macros."));
        co_return;
    }
    // The macro being recorded also becomes the selected one, so the page's selection matches the
    // target of the recording.
    m_state->vault().selectMacro(macro.id());
    // The recording is tied to this session's id, the same kind of id that arrives with the
    // captured terminal input.
    m_state->macroRecording().start(session->id(), macro.id(), macro.name());
    m_state->logInfo(LogKind::MacroRecord,
                     QStringLiteral("Started macro recording: ") + macro.name() + onSessionText(*session));
}

void MacroOperations::toggleMacroRecordingPause()
{
    if (!m_state)
        return;
    MacroRecording& recording = m_state->macroRecording();
    // False means that nothing was toggled, so there is nothing to log.
    if (!recording.togglePause())
        return;
    const QString name = recording.name().trimmed();
    // isPaused() is read after the toggle and so tells the new state: true here means that this
    // call paused the recording.
    m_state->logInfo(LogKind::MacroRecord,
                     (recording.isPaused() ? QStringLiteral("Paused macro recording: ")
                                           : QStringLiteral("Resumed macro recording: ")) +
                         (name.isEmpty() ? QStringLiteral("(unnamed)") : name) + QLatin1Char('.'));
}

QCoro::Task<void> MacroOperations::stopMacroRecording()
{
    if (!m_state)
        co_return;
    // Recording is stopped before the result is checked. Each early return below leaves the macro
    // list as it was.
    const std::optional<MacroRecording::Finished> finished = m_state->macroRecording().stop();
    if (!finished)
        co_return;
    // Text of white space alone counts as empty: a recording of just Enter, "\r", trims to nothing
    // and is not saved. The trim is for this test only, so "ls\r" is stored with its Enter.
    if (finished->name.isEmpty() || finished->text.trimmed().isEmpty()) {
        notify(QStringLiteral("Macro recording was empty."));
        co_return;
    }
    if (!finished->macroId) {
        notify(QStringLiteral("No macro selected for recording."));
        co_return;
    }
    const QList<Macro>& macros = m_state->vault().macros();
    const auto found = std::find_if(macros.begin(), macros.end(),
                                    [&](const Macro& m) { return m.id() == *finished->macroId; });
    // The macro may have been deleted while the recording ran.
    if (found == macros.end()) {
        notify(QStringLiteral("Selected macro no longer exists."));
        co_return;
    }
    // The name comes from the list and not from the recording, so a rename made meanwhile is kept.
    // This copy is built before the update below replaces the list that the iterator points into.
    const Macro saved({.id = found->id(), .name = found->name(), .body = finished->text});
    // List and selection change inside one update, so listeners need not see the new list with the
    // old selection.
    m_state->update(HomePageState::Concern::Macros, [&] {
        m_state->vault().setMacros(vaultEdits::withReplaced(m_state->vault().macros(), saved));
        m_state->vault().selectMacro(saved.id());
    });
    m_state->logInfo(LogKind::MacroRecord,
                     QStringLiteral("Saved macro recording: ") + saved.name() + QLatin1Char('.'));
    reportMacroSave(co_await m_state->vault().persistMacros());
}

QCoro::Task<void> MacroOperations::createMacro()
{
    if (!live())
        co_return;
    const QPointer<MacroOperations> self(this);
    QCoro::Task<std::optional<MacroDraft>> dialog = showMacroDialog(m_window, QStringLiteral("New macro"));
    const std::optional<MacroDraft> draft = co_await std::move(dialog);
    // A dialog that ends without a draft changes nothing. The self check comes first, as live()
    // reads members of this object.
    if (!self || !draft || !live())
        co_return;
    // The id is taken only now, so a cancelled dialog uses none up.
    const Macro macro({.id = m_state->nextId(), .name = draft->name, .body = draft->body});
    m_state->vault().setMacros(vaultEdits::withAppended(m_state->vault().macros(), macro));
    m_state->logInfo(LogKind::VaultMutation,
                     QStringLiteral("Created macro: ") + macro.name() + QLatin1Char('.'));
    reportMacroSave(co_await m_state->vault().persistMacros());
}

// The macro is taken by value because the coroutine outlives the call: a reference to a list entry
// could dangle while the dialog is open.
QCoro::Task<void> MacroOperations::editMacro(Macro macro)
{
    if (!live())
        co_return;
    const QPointer<MacroOperations> self(this);
    // The task is made first: GCC 12 destroys temporaries inside a co_await expression twice.
    MacroDraft initial{macro.name(), macro.body()};
    QCoro::Task<std::optional<MacroDraft>> dialog =
        showMacroDialog(m_window, QStringLiteral("Edit macro"), std::move(initial));
    const std::optional<MacroDraft> draft = co_await std::move(dialog);
    if (!self || !draft || !live())
        co_return;
    // The id stays the same, since it is what ties the edited macro to its entry in the list.
    const Macro edited({.id = macro.id(), .name = draft->name, .body = draft->body});
    m_state->vault().setMacros(vaultEdits::withReplaced(m_state->vault().macros(), edited));
    // Logs the name from before the edit: renaming "a" to "b" is told as "Edited macro: a."
    m_state->logInfo(LogKind::VaultMutation,
                     QStringLiteral("Edited macro: ") + macro.name() + QLatin1Char('.'));
    reportMacroSave(co_await m_state->vault().persistMacros());
}

QCoro::Task<void> MacroOperations::deleteMacro(Macro macro)
{
    if (!live())
        co_return;
    const QPointer<MacroOperations> self(this);
    QCoro::Task<bool> question =
        confirmAction(m_window, QStringLiteral("Delete macro?"),
                      QStringLiteral("Delete \"%1\"?").arg(macro.name()), QStringLiteral("Delete"));
    const bool yes = co_await std::move(question);
    if (!self || !yes || !live())
        co_return;
    // The list is read after the answer, so changes made while the question was open are kept.
    m_state->vault().setMacros(vaultEdits::withoutId(m_state->vault().macros(), macro.id()));
    m_state->logInfo(LogKind::VaultMutation,
                     QStringLiteral("Deleted macro: ") + macro.name() + QLatin1Char('.'));
    reportMacroSave(co_await m_state->vault().persistMacros());
}

void MacroOperations::runMacro(const Macro& macro)
{
    if (!m_state)
        return;
    // Looked up again although the page has canRun, because the focus may have moved since that
    // snapshot.
    const auto session = activeMacroSession(*m_state);
    if (!session)
        return;
    m_state->logInfo(LogKind::MacroRun,
                     QStringLiteral("Ran macro: ") + macro.name() + onSessionText(*session));
    session->driver().writeInput(MacroRecording::replayBytes(macro.body()));
}

QWidget* buildMacrosSection(HomePageState& state, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    // The holder is both the parent, which deletes the operations, and the widget that dialogs and
    // snack bars open over.
    auto* operations = new MacroOperations(state, holder, holder);
    auto* page = new MacrosPage(operations->macrosPageActions(), holder);
    layout->addWidget(page);
    HomePageState* s = &state;
    const auto refresh = [page, s] { page->setData(MacroOperations::macrosPageData(*s)); };
    // Three sources feed the snapshot: the macro list, the recording, and the workspace, whose
    // focused session decides canRun.
    QObject::connect(&state, &HomePageState::macrosChanged, page, refresh);
    QObject::connect(&state.macroRecording(), &MacroRecording::changed, page, refresh);
    QObject::connect(&state.workspaceSlice().workspace(), &WorkspaceState::changed, page, refresh);
    // Fills the page at once; the signals come only with the next change.
    refresh();
    return holder;
}

void installMacroRecordingChip(HomePageState& state, QWidget* window)
{
    auto* operations = new MacroOperations(state, window, window);
    const QPointer<MacroOperations> ops(operations);
    new MacroRecordingChip(
        state.macroRecording(), window,
        [ops] {
            if (ops)
                ops->toggleMacroRecordingPause();
        },
        [ops] {
            if (ops)
                spawn(ops->stopMacroRecording());
        });
}

} // namespace velkor
