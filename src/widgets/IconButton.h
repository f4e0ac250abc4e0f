#pragma once

#include <functional>

#include <QColor>
#include <QIcon>
#include <QToolButton>

class QAbstractButton;

#include "widgets/AppIcons.h"

namespace velkor {

struct AppTheme;

// A round, borderless button showing one icon (front glyph only) in a theme colour that is taken
// again whenever the theme changes. The tooltip names the action.
class IconButton final : public QToolButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IconButton)

public:
    using ColorOf = std::function<QColor(const AppTheme&)>;

    IconButton(const AppIcon& icon, const QString& toolTip, QWidget* parent = nullptr, int iconSize = 18,
               ColorOf color = {});

    const AppIcon& appIcon() const { return m_icon; }
    void setAppIcon(const AppIcon& icon);
    // Opens the menu on a click, without the arrow a menu button draws by default.
    void setActionMenu(QMenu* menu);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retint();
    void dropStaleHover();

    AppIcon m_icon;
    ColorOf m_color;
};

// Gives `button` the icon `make` draws under its theme now and again on every theme change, for
// buttons that are not IconButtons (a chip's close cross, a row's remove button).
void keepIconThemed(QAbstractButton* button, std::function<QIcon(const AppTheme&)> make);

} // namespace velkor
