#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <qcorotask.h>

#include "app/CommandPaletteResults.h"

class QKeyEvent;

namespace velkor {

// What the palette works on, taken at the moment it opens.
struct CommandPaletteSnapshot
{
    bool canRunSnippet = false;
    QList<VaultHost> hosts;
    QList<SshKey> sshKeys;
    QList<Snippet> snippets;
    CommandPaletteCallbacks callbacks;
};

// Opens the command palette: on Ctrl+K or Meta+K anywhere in the application (Shift and Alt are
// not looked at) and on request, never a second one while it is open.
class CommandPaletteLauncher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommandPaletteLauncher)

public:
    using SnapshotFn = std::function<CommandPaletteSnapshot()>;

    // The key handler is registered with the application while the launcher lives.
    CommandPaletteLauncher(QWidget* window, SnapshotFn snapshot, QObject* parent = nullptr);
    ~CommandPaletteLauncher() override;

    bool isPaletteOpen() const { return m_paletteOpen; }
    // A key-down of K with Control or Meta held, while no palette is open: opens one.
    bool handleGlobalKey(const QKeyEvent* event);
    void openCommandPalette();

    static bool isPaletteShortcut(const QKeyEvent* event);

Q_SIGNALS:
    void paletteOpenChanged(bool open);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> run();

    QPointer<QWidget> m_window;
    SnapshotFn m_snapshot;
    bool m_paletteOpen = false;
};

} // namespace velkor
