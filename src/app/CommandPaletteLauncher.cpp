#include "app/CommandPaletteLauncher.h"

#include <QApplication>
#include <QKeyEvent>

#include "app/CommandPalette.h"
#include "core/GuardedRun.h"

namespace velkor {

CommandPaletteLauncher::CommandPaletteLauncher(QWidget* window, SnapshotFn snapshot, QObject* parent)
    : QObject(parent), m_window(window), m_snapshot(std::move(snapshot))
{
    qApp->installEventFilter(this);
}

CommandPaletteLauncher::~CommandPaletteLauncher()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool CommandPaletteLauncher::isPaletteShortcut(const QKeyEvent* event)
{
    return event->type() == QEvent::KeyPress && event->key() == Qt::Key_K &&
           (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
}

bool CommandPaletteLauncher::handleGlobalKey(const QKeyEvent* event)
{
    if (m_paletteOpen || !isPaletteShortcut(event))
        return false;
    openCommandPalette();
    return true;
}

void CommandPaletteLauncher::openCommandPalette()
{
    if (m_paletteOpen || !m_window)
        return;
    m_paletteOpen = true;
    Q_EMIT paletteOpenChanged(true);
    spawn(run());
}

QCoro::Task<void> CommandPaletteLauncher::run()
{
    const QPointer<CommandPaletteLauncher> self(this);
    CommandPaletteSnapshot snapshot = m_snapshot();
    co_await showCommandPalette(m_window, snapshot.canRunSnippet, std::move(snapshot.hosts),
                                std::move(snapshot.callbacks), std::move(snapshot.snippets),
                                std::move(snapshot.sshKeys));
    if (!self)
        co_return;
    m_paletteOpen = false;
    Q_EMIT paletteOpenChanged(false);
}

bool CommandPaletteLauncher::eventFilter(QObject* watched, QEvent* event)
{
    // Keys typed into the window (a dialog is a window of its own); the first widget the press
    // reaches decides, so it is handled once.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && m_window &&
        static_cast<QWidget*>(watched)->window() == m_window->window()) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (isPaletteShortcut(key)) {
            if (handleGlobalKey(key))
                return true;
            // While the palette is open a second Ctrl+K changes nothing (not even the search text).
            return m_paletteOpen;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace velkor
