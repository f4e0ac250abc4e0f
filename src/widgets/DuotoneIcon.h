#pragma once

#include <optional>

#include <QWidget>

#include "widgets/AppIconEngine.h"
#include "widgets/AppIcons.h"

namespace velkor {

struct AppTheme;

// An icon drawn in its two layers under the current theme: both in the theme's body text colour,
// the back layer at 0.28 opacity on dark schemes and 0.22 on light ones.
class DuotoneIcon final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DuotoneIcon)

public:
    static constexpr double darkBackOpacity = 0.28;
    static constexpr double lightBackOpacity = 0.22;

    // Without a size the icon takes the theme's icon size.
    explicit DuotoneIcon(const AppIcon& icon, std::optional<int> size = std::nullopt,
                         QWidget* parent = nullptr);

    const AppIcon& icon() const { return m_icon; }
    void setIcon(const AppIcon& icon);
    int iconSize() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static AppIconEngine::Layers layersFor(const AppTheme& theme);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    AppIcon m_icon;
    std::optional<int> m_size;
};

} // namespace velkor
