#pragma once

#include <functional>

#include "app/CommandPaletteLauncher.h"
#include "core/model/Snippet.h"
#include "core/model/VaultHost.h"

class QWidget;

namespace velkor {

class HomePageState;
class VaultOperations;

// What the vault pages ask of the sessions workspace; empty until it exists.
struct VaultSessionHooks
{
    std::function<void(const VaultHost&)> openSession;
    std::function<void(const Snippet&)> runSnippet;
    std::function<bool()> canRunSnippet;
};

// The pages of the hosts, keychain and snippets sections over the home state: each redraws from the
// state's signals and runs its changes through a VaultOperations of its own, whose dialogs open
// over the page's window.
QWidget* buildHostsSection(HomePageState& state, VaultSessionHooks hooks, QWidget* parent);
QWidget* buildKeychainSection(HomePageState& state, QWidget* parent);
QWidget* buildSnippetsSection(HomePageState& state, VaultSessionHooks hooks, QWidget* parent);

// What the command palette offers over the home state, taken when it opens: the lists as they are,
// the sections to jump to and the vault's "Add" functions through the given operations.
CommandPaletteSnapshot commandPaletteSnapshot(HomePageState& state, VaultOperations& operations,
                                              const VaultSessionHooks& hooks);

// The palette of the home window: Ctrl/Meta+K anywhere and the home state's requests (the top bar's
// search button, the window's shortcut) open it over the window; the home state's paletteOpen
// follows it. Owned by the window.
CommandPaletteLauncher* installCommandPalette(HomePageState& state, QWidget* window,
                                              VaultSessionHooks hooks = {});

} // namespace velkor
