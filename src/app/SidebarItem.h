#pragma once

#include <QAbstractButton>

#include "app/SidebarSection.h"

class QLabel;

namespace velkor {

class DuotoneIcon;

// One entry of the sidebar: the section's icon and label as a dense row, or the icon alone in a 44 px
// button of the compact rail. The selected entry sits on a rounded highlight.
class SidebarItem final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarItem)

public:
    static constexpr int compactHeight = 44;
    static constexpr int rowHeight = 40;
    static constexpr int iconPx = 20;
    static constexpr int cornerRadius = 12;

    SidebarItem(SidebarSection section, QWidget* parent = nullptr);

    SidebarSection section() const { return m_section; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isCompact() const { return m_compact; }
    void setCompact(bool compact);
    QLabel* label() const { return m_label; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void place();

    SidebarSection m_section;
    DuotoneIcon* m_icon = nullptr;
    QLabel* m_label = nullptr;
    bool m_selected = false;
    bool m_compact = false;
    bool m_hovered = false;
};

} // namespace velkor
