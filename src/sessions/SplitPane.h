#pragma once

#include <functional>
#include <memory>

#include <QFrame>

#include "sessions/SessionView.h"

class QLabel;
class QVariantAnimation;

namespace velkor {

class IconButton;
class SessionKindRegistry;
class SessionPane;
class TerminalView;

// One pane of a split group: the session's terminal (or its kind's pane), a rounded frame whose
// border marks the focused pane, and a "Close pane" button in its top right corner. Any press on
// it asks for the focus; the press still reaches the content.
class SplitPane final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SplitPane)

public:
    static constexpr int cornerRadius = 12;

    // `kinds` makes the panes of kinds without a terminal; none shows them as a line.
    SplitPane(std::shared_ptr<WorkspaceSession> session, const SessionKindRegistry* kinds,
              QWidget* parent = nullptr);
    ~SplitPane() override;

    const std::shared_ptr<WorkspaceSession>& session() const { return m_session; }
    void setLook(const SessionView::Look& look);
    void setFocused(bool focused);
    bool isFocused() const { return m_focused; }
    // The border as drawn now: it moves between the two looks over 120 ms when the focus changes.
    QColor borderColor() const;
    double borderWidth() const;
    // Shows the session again after a change of the workspace.
    void refresh();
    // Gives the keyboard to the pane's terminal (or its content).
    void takeKeyboard();

    TerminalView* terminalView() const { return m_terminal; }
    SessionPane* kindPane() const { return m_kindPane; }
    QLabel* messageLabel() const { return m_message; }
    IconButton* closeButton() const { return m_close; }

    std::function<void()> onPress;
    std::function<void()> onClose;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void styleCloseBar();
    void watchPresses(QWidget* widget);
    void placeCloseBar();

    std::shared_ptr<WorkspaceSession> m_session;
    QWidget* m_content = nullptr;
    TerminalView* m_terminal = nullptr;
    SessionPane* m_kindPane = nullptr;
    QLabel* m_message = nullptr;
    QFrame* m_closeBar;
    IconButton* m_close;
    bool m_focused = false;
    double m_focusShare = 0; // 0 unfocused look .. 1 focused look
    QVariantAnimation* m_border;
};

} // namespace velkor
