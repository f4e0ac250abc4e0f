#pragma once

#include <QDialog>
#include <QImage>
#include <qcorotask.h>

#include "app/CommandPaletteResults.h"

class QLabel;
class QLineEdit;
class QListView;
class QPropertyAnimation;

namespace velkor {

class PaletteListModel;

// The search over the whole application: a panel centred over the window, which is dimmed and
// blurred behind it. Typing filters one list of commands, functions, hosts, snippets and SSH keys;
// clicking an entry closes the palette and runs it. A click outside the panel or Escape closes it
// without running anything. It lies over the window as a child, so the window stays one surface.
class CommandPalette final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommandPalette)

public:
    static constexpr int maxPanelWidth = 640;
    static constexpr int maxListHeight = 320;
    static constexpr int panelRadius = 16;
    static constexpr int rowHeight = 52;
    static constexpr int fadeMs = 200;

    CommandPalette(QWidget* window, PaletteIndex index);
    ~CommandPalette() override;

    QLineEdit* searchField() const { return m_search; }
    QListView* list() const { return m_list; }
    // "Type to search" or "No results", while shown.
    QLabel* statusLabel() const { return m_status; }
    QWidget* panel() const { return m_panel; }
    const QList<PaletteItem>& results() const;
    // What a click on the entry does.
    void activate(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void fitToWindow();

    PaletteIndex m_index;
    QImage m_backdrop;
    QWidget* m_panel = nullptr;
    QLineEdit* m_search = nullptr;
    QLabel* m_status = nullptr;
    QListView* m_list = nullptr;
    PaletteListModel* m_model = nullptr;
    QPropertyAnimation* m_fade = nullptr;
};

// Shows the palette over the context's window and completes when it has closed, however that was.
QCoro::Task<void> showCommandPalette(QWidget* context, bool canRunSnippet, QList<VaultHost> hosts,
                                     CommandPaletteCallbacks callbacks, QList<Snippet> snippets,
                                     QList<SshKey> sshKeys);

} // namespace velkor
