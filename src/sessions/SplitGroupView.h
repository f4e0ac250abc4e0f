#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QList>
#include <QWidget>

#include "sessions/SessionView.h"

class QFrame;
class QVariantAnimation;
class QVBoxLayout;

namespace velkor {

class AppCard;
class IconButton;
class KeyboardReturn;
class SessionKindRegistry;
class SplitPane;

// How many panes each row of a split group's grid holds, top to bottom, for 1 to 9 panes.
QList<int> splitPaneRows(int panes);

// The panes of the active split group side by side, with the group's toolbar ("Close split group",
// select-all, "Split") at the top right corner, in a strip of its own above the panes. Each member keeps its
// pane (and so its terminal view's selection and scroll position) while it stays in the group.
class SplitGroupView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SplitGroupView)

public:
    using SessionPtr = std::shared_ptr<WorkspaceSession>;
    static constexpr int maxPanes = 9;

    struct Inputs
    {
        QList<SessionPtr> sessions; // the members, in list order
        SessionView::Look look;
        bool selectAll = false;
        std::optional<QString> focusedSessionId;
        bool canToggleSelectAll = true;
    };

    explicit SplitGroupView(QWidget* parent = nullptr);
    ~SplitGroupView() override;

    void setSessionKinds(const SessionKindRegistry* kinds) { m_kinds = kinds; }
    // An empty list lets go of every pane.
    void setInputs(const Inputs& inputs);

    std::function<void()> onToggleSelectAll;
    std::function<void(const QString&)> onFocus;
    std::function<void()> onSplit;
    std::function<void(const QString&)> onClosePane;
    std::function<void()> onCloseGroup;

    // The panes in grid order, and the rows as laid out.
    QList<SplitPane*> panes() const;
    QList<int> rowSizes() const;
    SplitPane* paneFor(const QString& sessionId) const;
    IconButton* closeGroupButton() const { return m_closeGroup; }
    IconButton* selectAllButton() const { return m_selectAll; }
    IconButton* splitButton() const { return m_split; }
    AppCard* card() const { return m_card; }
    // Gives the keyboard back to the focused pane once the events being handled now are done.
    void returnKeyboard();
    // The old grid fading out over the new one after the pane count changed; none once it is done.
    QWidget* crossFade() const { return m_fade; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void relayout();
    void styleToolbar();
    void placeToolbar();
    void startCrossFade(const QPixmap& old);
    void giveKeyboardBack();

    const SessionKindRegistry* m_kinds = nullptr;
    Inputs m_inputs;
    bool m_lookApplied = false;
    QStringList m_order; // the member ids as laid out
    std::map<QString, SplitPane*> m_panes;
    std::optional<QString> m_keyboardPane; // the pane last given the keyboard
    AppCard* m_card;
    QWidget* m_grid;
    QVBoxLayout* m_rows;
    QWidget* m_fade = nullptr;
    QVariantAnimation* m_fadeAnimation;
    QFrame* m_toolbar;
    IconButton* m_closeGroup;
    IconButton* m_selectAll;
    IconButton* m_split;
    KeyboardReturn* m_keyboardReturn;
};

} // namespace velkor
