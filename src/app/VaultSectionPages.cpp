/*
 * Builds the hosts, keychain and snippets widgets and the command palette over one home state.
 * Data runs in a loop: a state signal makes a page take the lists again, and the page's callbacks
 * go to a VaultOperations working on that same state. The palette instead gets a copy of the lists
 * and callbacks each time its launcher asks for one. Session hooks are copied into the lambdas
 * that outlive the call, and an unset hook does nothing or counts as "cannot run".
 */
#include "app/VaultSectionPages.h"

#include <QVBoxLayout>

#include "app/HomePageState.h"
#include "app/VaultOperations.h"
#include "core/GuardedRun.h"
#include "sessions/WorkspaceState.h"
#include "vault/HostsPage.h"
#include "vault/NativeSshKeyGenerator.h"
#include "vault/SnippetsPage.h"
#include "vault/SshKeysPage.h"

namespace velkor {

namespace {

// A hook of the sessions workspace, or nothing while it has none.
template<typename T> std::function<void(const T&)> orNothing(std::function<void(const T&)> hook)
{
    // The wrapper itself is never empty, so a receiver may call it without testing it. The hook is
    // the copy taken here; one assigned later is not seen.
    return [hook = std::move(hook)](const T& value) {
        if (hook)
            hook(value);
    };
}

bool canRun(const VaultSessionHooks& hooks)
{
    // The hook is tested first because calling an empty std::function throws
    // std::bad_function_call.
    return hooks.canRunSnippet && hooks.canRunSnippet();
}

// The page fills a plain holder that owns the operations, so both go together; the page shows
// the state now and again on each of its changes.
template<typename Page, typename MakePage, typename Show>
QWidget* sectionPage(HomePageState& state, QWidget* parent, MakePage makePage,
                     void (HomePageState::*changed)(), Show show)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    // Created before the page, since makePage takes the page's callbacks from it.
    auto* operations = new VaultOperations(state, holder, nativeSshKeyGenerator(state.native()), holder);
    Page* page = makePage(*operations, holder);
    layout->addWidget(page);
    HomePageState* s = &state;
    const auto refresh = [page, s, show] { show(*page, *s); };
    // With page as the context object, the connection ends when the page is destroyed, so the
    // plain pointers in refresh are not used after either end is gone.
    QObject::connect(&state, changed, page, refresh);
    // The signal tells only of later changes, so the first fill is done by hand.
    refresh();
    return holder;
}

} // namespace

QWidget* buildHostsSection(HomePageState& state, VaultSessionHooks hooks, QWidget* parent)
{
    return sectionPage<HostsPage>(
        state, parent,
        [&](VaultOperations& ops, QWidget* holder) {
            // Capturing hooks by reference works here because sectionPage calls this lambda before
            // it returns, and orNothing keeps its own copy.
            return new HostsPage(ops.hostsPageActions(orNothing(hooks.openSession)), holder);
        },
        &HomePageState::hostsChanged,
        [](HostsPage& page, HomePageState& s) { page.setData(VaultOperations::hostsPageData(s)); });
}

QWidget* buildKeychainSection(HomePageState& state, QWidget* parent)
{
    return sectionPage<SshKeysPage>(
        state, parent,
        [](VaultOperations& ops, QWidget* holder) {
            return new SshKeysPage(ops.sshKeysPageActions(), holder);
        },
        &HomePageState::sshKeysChanged,
        [](SshKeysPage& page, HomePageState& s) { page.setSshKeys(s.vault().sshKeys()); });
}

QWidget* buildSnippetsSection(HomePageState& state, VaultSessionHooks hooks, QWidget* parent)
{
    // Set by the lambda below while sectionPage runs, so it is no longer null when the workspace
    // connection is made.
    SnippetsPage* page = nullptr;
    QWidget* holder = sectionPage<SnippetsPage>(
        state, parent,
        [&](VaultOperations& ops, QWidget* holder) {
            page = new SnippetsPage(ops.snippetsPageActions(orNothing(hooks.runSnippet)), holder);
            return page;
        },
        &HomePageState::snippetsChanged,
        [hooks](SnippetsPage& page, HomePageState& s) { page.setData(s.vault().snippets(), canRun(hooks)); });
    // The run buttons follow the active session; most workspace changes leave them as they are.
    HomePageState* s = &state;
    // Comparing first avoids refilling the page on each workspace signal: with the page at false
    // and canRun now true it is refilled, with both true nothing happens.
    QObject::connect(&state.workspaceSlice().workspace(), &WorkspaceState::changed, page, [page, s, hooks] {
        if (canRun(hooks) != page->canRun())
            page->setData(s->vault().snippets(), canRun(hooks));
    });
    return holder;
}

CommandPaletteSnapshot commandPaletteSnapshot(HomePageState& state, VaultOperations& operations,
                                              const VaultSessionHooks& hooks)
{
    // The callbacks can be kept longer than either object lives; a QPointer turns null on
    // destruction, and each callback that uses one checks it first.
    const QPointer<HomePageState> s(&state);
    const QPointer<VaultOperations> ops(&operations);
    const auto section = [s](SidebarSection which) {
        return [s, which] {
            if (s)
                s->navigation().selectSection(which);
        };
    };
    // The palette's "Add" functions are logged before they start.
    const auto function = [s, ops](const char* label, QCoro::Task<void> (VaultOperations::*run)()) {
        return [s, ops, label, run] {
            if (!s || !ops)
                return;
            s->logInfo(LogKind::SearchFunction, QStringLiteral("Search function: ") + QLatin1String(label));
            // A member pointer cannot be applied to a QPointer directly, hence data(). The task is
            // started and not awaited, so the callback returns while a dialog may still be open.
            spawn((ops.data()->*run)());
        };
    };
    CommandPaletteSnapshot snapshot;
    snapshot.canRunSnippet = canRun(hooks);
    snapshot.hosts = state.vault().hosts();
    snapshot.sshKeys = state.vault().sshKeys();
    snapshot.snippets = state.vault().snippets();
    snapshot.callbacks = {
        .openHost = orNothing(hooks.openSession),
        .runSnippet = orNothing(hooks.runSnippet),
        .openHosts = section(SidebarSection::Hosts),
        .openWorkspace =
            [s] {
                if (s)
                    s->navigation().selectTab(HomeTab::Workspace);
            },
        .openKeychain = section(SidebarSection::Keychain),
        .openSync = section(SidebarSection::Sync),
        .openSnippets = section(SidebarSection::Snippets),
        .openLogs = section(SidebarSection::Logs),
        .openSettings = section(SidebarSection::Settings),
        .addGroup = function("Add group", &VaultOperations::createGroup),
        .addHost = function("Add host", &VaultOperations::createHost),
        .addSshKey = function("Add SSH key", &VaultOperations::createSshKey),
        .addSnippet = function("Add snippet", &VaultOperations::createSnippet),
    };
    return snapshot;
}

CommandPaletteLauncher* installCommandPalette(HomePageState& state, QWidget* window, VaultSessionHooks hooks)
{
    auto* operations = new VaultOperations(state, window, nativeSshKeyGenerator(state.native()), window);
    HomePageState* s = &state;
    // The snapshot is built anew on each request, so the lists and canRunSnippet are current. It
    // dereferences plain pointers: the state must be alive whenever the palette opens.
    auto* launcher = new CommandPaletteLauncher(
        window, [s, operations, hooks] { return commandPaletteSnapshot(*s, *operations, hooks); }, window);
    QObject::connect(&state, &HomePageState::commandPaletteRequested, launcher,
                     &CommandPaletteLauncher::openCommandPalette);
    // Reports the palette's open state back to the navigation, whichever way it was opened or
    // closed.
    QObject::connect(launcher, &CommandPaletteLauncher::paletteOpenChanged, &state,
                     [s](bool open) { s->navigation().setPaletteOpen(open); });
    return launcher;
}

} // namespace velkor
