#pragma once

#include <QList>
#include <QWidget>

#include "app/SidebarSection.h"

class QPropertyAnimation;
class QToolButton;
class QVBoxLayout;

namespace velkor {

class ElidedLabel;
class HomePageState;
class SidebarAccountFooter;
class SidebarItem;

// The navigation rail: the logo and title, one entry per section, the account footer. 250 px wide,
// or a 68 px icon rail while collapsed; the width moves between the two over 220 ms and the layout
// turns compact while it is below 160 px. Whether it is collapsed lives in the home state.
class Sidebar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Sidebar)
    Q_PROPERTY(int railWidth READ railWidth WRITE setRailWidth)

public:
    static constexpr int collapsedWidth = 68;
    static constexpr int expandedWidth = 250;
    static constexpr int compactSidebarWidth = 160;
    static constexpr int widthAnimationMs = 220;
    static constexpr int titleTransitionMs = 160;
    static constexpr int logoPx = 36;

    explicit Sidebar(HomePageState& state, QWidget* parent = nullptr);

    int railWidth() const { return m_railWidth; }
    void setRailWidth(int width);
    int targetWidth() const;
    bool isCompact() const { return m_compact; }
    bool isAnimating() const;

    QList<SidebarItem*> items() const { return m_items; }
    SidebarItem* item(SidebarSection section) const;
    QToolButton* logoButton() const { return m_logo; }
    ElidedLabel* titleLabel() const { return m_title; }
    QToolButton* collapseButton() const { return m_collapse; }
    SidebarAccountFooter* accountFooter() const { return m_footer; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void syncSections();
    void syncSelection();
    void syncAccount();
    void syncCollapsed();
    void applyCompact();
    void restyle();

    HomePageState& m_state;
    int m_railWidth = expandedWidth;
    bool m_compact = false;
    bool m_collapsed = false;
    bool m_restoreSeen = false;
    QPropertyAnimation* m_animation = nullptr;
    QToolButton* m_logo = nullptr;
    ElidedLabel* m_title = nullptr;
    QToolButton* m_collapse = nullptr;
    QVBoxLayout* m_itemsLayout = nullptr;
    QList<SidebarItem*> m_items;
    SidebarAccountFooter* m_footer = nullptr;
};

} // namespace velkor
