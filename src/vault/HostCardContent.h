#pragma once

#include <functional>

#include <QWidget>

#include "core/model/VaultHost.h"

namespace velkor {

class ElidedLabel;
class GlyphIcon;
class HostTagStrip;
class IconButton;

// What a host card shows: the OS icon, the title, the address line, the tags and the actions
// menu ("Edit", "Duplicate", "Delete"). A card is reused for other hosts as the grid scrolls.
class HostCardContent final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HostCardContent)

public:
    HostCardContent(std::function<void(const VaultHost&, const QString& action)> onAction,
                    QWidget* parent = nullptr);

    void bind(const VaultHost& host);
    const VaultHost& host() const { return m_host; }

    ElidedLabel* titleLabel() const { return m_title; }
    ElidedLabel* addressLabel() const { return m_address; }
    HostTagStrip* tagStrip() const { return m_tags; }
    IconButton* menuButton() const { return m_menu; }
    GlyphIcon* osIcon() const { return m_os; }

private:
    VaultHost m_host;
    GlyphIcon* m_os = nullptr;
    ElidedLabel* m_title = nullptr;
    ElidedLabel* m_address = nullptr;
    HostTagStrip* m_tags = nullptr;
    IconButton* m_menu = nullptr;
};

} // namespace velkor
