#include "widgets/IconButton.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>

#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

IconButton::IconButton(const AppIcon& icon, const QString& toolTip, QWidget* parent, int iconSize,
                       ColorOf color)
    : QToolButton(parent), m_icon(icon), m_color(std::move(color))
{
    setToolTip(toolTip);
    setAccessibleName(toolTip);
    setIconSize({iconSize, iconSize});
    setCursor(Qt::PointingHandCursor);
    setButtonKind(this, ButtonKind::Icon);
    retint();
}

void IconButton::setAppIcon(const AppIcon& icon)
{
    m_icon = icon;
    retint();
}

void IconButton::setActionMenu(QMenu* menu)
{
    setMenu(menu);
    setPopupMode(QToolButton::InstantPopup);
    // The theme's sheet hides the arrow of such buttons; a sheet of their own would cost a polish.
    setActionMenuKind(this);
    // The open menu takes the mouse, so the button and the card under it never hear that the
    // pointer left; without this they keep their hovered look after the menu (or the dialog its
    // choice opened) has closed.
    connect(menu, &QMenu::aboutToHide, this,
            [this] { QMetaObject::invokeMethod(this, &IconButton::dropStaleHover, Qt::QueuedConnection); });
}

void IconButton::dropStaleHover()
{
    setDown(false);
    const QPoint cursor = QCursor::pos();
    for (QWidget* w = this; w && !w->isWindow(); w = w->parentWidget()) {
        if (w->rect().contains(w->mapFromGlobal(cursor)))
            break;
        if (!w->testAttribute(Qt::WA_UnderMouse))
            continue;
        w->setAttribute(Qt::WA_UnderMouse, false);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(w, &leave);
        w->update();
    }
}

void IconButton::retint()
{
    const AppTheme theme = AppTheme::of(this);
    setIcon(AppIcons::icon(m_icon, m_color ? m_color(theme) : theme.iconColor()));
}

void IconButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        retint();
    QToolButton::changeEvent(event);
}

namespace {

class ThemedIcon final : public QObject
{
public:
    ThemedIcon(QAbstractButton* button, std::function<QIcon(const AppTheme&)> make)
        : QObject(button), m_button(button), m_make(std::move(make))
    {
        retint();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange ||
            event->type() == QEvent::ParentChange)
            retint();
        return false;
    }

private:
    void retint() { m_button->setIcon(m_make(AppTheme::of(m_button))); }

    QAbstractButton* m_button;
    std::function<QIcon(const AppTheme&)> m_make;
};

} // namespace

void keepIconThemed(QAbstractButton* button, std::function<QIcon(const AppTheme&)> make)
{
    button->installEventFilter(new ThemedIcon(button, std::move(make)));
}

} // namespace velkor
