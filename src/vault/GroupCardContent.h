#pragma once

#include <functional>

#include <QWidget>

#include "core/model/HostGroup.h"

namespace velkor {

class ElidedLabel;
class GlyphIcon;
class IconButton;

// What a group card shows: the group icon (in the primary colour for the selected group), the
// name, how many hosts it has, and the actions menu ("Edit", "Delete").
class GroupCardContent final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GroupCardContent)

public:
    GroupCardContent(std::function<void(const HostGroup&, const QString& action)> onAction,
                     QWidget* parent = nullptr);

    void bind(const HostGroup& group, int hostCount, bool selected);
    const HostGroup& group() const { return m_group; }
    bool isSelected() const { return m_selected; }

    ElidedLabel* nameLabel() const { return m_name; }
    ElidedLabel* countLabel() const { return m_count; }
    IconButton* menuButton() const { return m_menu; }
    GlyphIcon* icon() const { return m_icon; }

private:
    HostGroup m_group;
    bool m_selected = false;
    GlyphIcon* m_icon = nullptr;
    ElidedLabel* m_name = nullptr;
    ElidedLabel* m_count = nullptr;
    IconButton* m_menu = nullptr;
};

} // namespace velkor
