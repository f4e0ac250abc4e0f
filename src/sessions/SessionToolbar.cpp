/*
 * Draws the row of controls under a session and turns clicks on it into callbacks. State flows one
 * way: setInputs stores the inputs, shows or hides the optional parts and passes the card's colour
 * to the buttons, which work out their own colours from it and the current theme. A button draws
 * through child labels instead of QPushButton's own text and icon, so a change of theme, surface
 * or trailing icon has to go through paintIcons. The Style menu is built from the stored inputs
 * each time it opens.
 */
#include "sessions/SessionToolbar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

#include "core/theme/TerminalThemePreset.h"
#include "sessions/HostStatsBar.h"
#include "sessions/TerminalThemeMenu.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ApplyAppTheme.h"
#include "widgets/theme/Contrast.h"

namespace velkor {

ToolbarColors toolbarColors(const AppTheme& theme, const std::optional<QColor>& surface)
{
    if (!surface)
        return {theme.colors.onSurface, theme.colors.primary};
    // Text needs 4.5:1 and icons 3:1 against the card; the theme's own colours are kept where
    // they reach it.
    const QColor text = readableOn(*surface, theme.colors.onSurface, 4.5);
    // Tried in order: with primary at 2.1:1 and inversePrimary at 5:1 the icon takes
    // inversePrimary. When both stay under 3:1 it takes the text colour, which was chosen against
    // the stricter 4.5:1.
    const QColor icon = contrastRatio(theme.colors.primary, *surface) >= 3.0 ? theme.colors.primary
                        : contrastRatio(theme.colors.inversePrimary, *surface) >= 3.0
                            ? theme.colors.inversePrimary
                            : text;
    return {text, icon};
}

ToolbarButton::ToolbarButton(const AppIcon& icon, const QString& text, std::optional<AppIcon> trailing,
                             QWidget* parent)
    : QPushButton(parent), m_icon(icon), m_trailing(trailing), m_iconLabel(new QLabel(this)),
      m_textLabel(new QLabel(text, this)), m_trailingLabel(new QLabel(this))
{
    setButtonKind(this, ButtonKind::Text);
    setAccessibleName(text);
    // Reachable with Tab, but a click leaves the keyboard with the terminal.
    setFocusPolicy(Qt::TabFocus);
    m_textLabel->setTextFormat(Qt::PlainText);
    // The labels lie over the button, so mouse events pass through them and land on the button
    // itself.
    for (QLabel* label : {m_iconLabel, m_textLabel, m_trailingLabel})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);
    row->addWidget(m_iconLabel);
    row->addWidget(m_textLabel);
    row->addWidget(m_trailingLabel);
    paintIcons();
}

void ToolbarButton::setSurface(const std::optional<QColor>& surface)
{
    // SessionToolbar passes the surface on every update, so an unchanged one returns before icons
    // and style sheets are made again.
    if (surface == m_surface)
        return;
    m_surface = surface;
    paintIcons();
}

void ToolbarButton::setTrailingIcon(const AppIcon& icon)
{
    m_trailing = icon;
    paintIcons();
}

QSize ToolbarButton::sizeHint() const
{
    // The base class would measure its own text and icon, which are empty here, so the size comes
    // from the row of labels. A row 20 px high gives 32 and is raised to 34; one of 24 px gives
    // 36.
    const QSize inner = layout()->sizeHint();
    return {inner.width(), std::max(inner.height() + 12, 34)};
}

void ToolbarButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    // The pixmaps have their colour baked in, so they do not follow a palette change until they
    // are drawn again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        paintIcons();
}

void ToolbarButton::paintIcons()
{
    const AppTheme theme = AppTheme::of(this);
    const ToolbarColors colors = toolbarColors(theme, m_surface);
    const QColor color = colors.icon;
    const int size = theme.iconSize;
    m_textLabel->setStyleSheet(m_surface ? QStringLiteral("color: %1;").arg(colors.text.name()) : QString());
    // On the card the theme's state layers (opaque, in the theme's surface colour) would put the
    // card's text on a light fill: hover and press lay the text colour over the card instead.
    const QString sheet = m_surface ? QStringLiteral("QPushButton { background: transparent; }"
                                                     " QPushButton:hover { background: %1; }"
                                                     " QPushButton:pressed { background: %2; }")
                                          .arg(AppTheme::withAlpha(colors.text, 0.10).name(QColor::HexArgb),
                                               AppTheme::withAlpha(colors.text, 0.16).name(QColor::HexArgb))
                                    : QString();
    // Setting a style sheet polishes the button again and can bring a change event back into
    // paintIcons, so an equal sheet is not set a second time.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    m_iconLabel->setPixmap(AppIcons::icon(m_icon, color).pixmap(size, size));
    m_trailingLabel->setVisible(m_trailing.has_value());
    if (m_trailing)
        m_trailingLabel->setPixmap(AppIcons::icon(*m_trailing, color).pixmap(size - 4, size - 4));
}

SessionToolbar::SessionToolbar(QWidget* parent)
    : QWidget(parent), m_stats(new HostStatsBar(this)),
      m_split(new ToolbarButton(AppIcons::splitIcon, QStringLiteral("Split"), std::nullopt, this)),
      m_folder(
          new ToolbarButton(AppIcons::folderIcon, QStringLiteral("Folder"), AppIcons::expandMoreIcon, this)),
      m_style(new ToolbarButton(AppIcons::styleIcon, QStringLiteral("Style"), AppIcons::expandMoreIcon, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 10);
    row->setSpacing(6);
    // The bar keeps its stretch while hidden, so the buttons stay at their size on the right.
    QSizePolicy statsPolicy = m_stats->sizePolicy();
    statsPolicy.setRetainSizeWhenHidden(true);
    m_stats->setSizePolicy(statsPolicy);
    row->addWidget(m_stats, 1, Qt::AlignVCenter);
    row->addWidget(m_split, 0, Qt::AlignVCenter);
    row->addWidget(m_folder, 0, Qt::AlignVCenter);
    row->addWidget(m_style, 0, Qt::AlignVCenter);
    // The callbacks are looked up at the click, so they may be set after construction or left
    // empty.
    connect(m_split, &QPushButton::clicked, this, [this] {
        if (m_onSplit)
            m_onSplit();
    });
    connect(m_folder, &QPushButton::clicked, this, [this] {
        if (m_onToggleFolder)
            m_onToggleFolder();
    });
    connect(m_style, &QPushButton::clicked, this, &SessionToolbar::showTerminalThemeMenu);
    setInputs({});
}

void SessionToolbar::setInputs(const Inputs& inputs)
{
    // Kept because the Style menu reads the current theme id from here when it opens.
    m_inputs = inputs;
    m_stats->setVisible(inputs.hostStats.has_value());
    m_stats->setStats(inputs.hostStats);
    m_split->setVisible(inputs.showSplit);
    m_folder->setVisible(inputs.showFolder);
    m_folder->setTrailingIcon(inputs.folderOpen ? AppIcons::expandLessIcon : AppIcons::expandMoreIcon);
    for (ToolbarButton* button : {m_split, m_folder, m_style})
        button->setSurface(inputs.surface);
}

void SessionToolbar::showTerminalThemeMenu()
{
    auto* menu = new TerminalThemeMenu(this);
    // popup returns at once, so the menu has to outlive this method; it deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Within the window: a name too long for it is elided.
    menu->setMaximumWidth(window()->width());
    for (const TerminalThemePreset& preset : terminalThemePresets()) {
        QAction* action = menu->addAction(preset.nameText());
        action->setCheckable(true);
        action->setChecked(preset.idText() == m_inputs.terminalThemeId);
        // Captured by value, since the action fires long after the loop's preset reference is
        // gone.
        const QString id = preset.idText();
        connect(action, &QAction::triggered, this, [this, id] {
            if (m_onSelectTheme)
                m_onSelectTheme(id);
        });
    }
    // A choice closes the menu at once, so it cannot keep the keyboard.
    connect(menu, &QMenu::triggered, menu, &QMenu::close);
    menu->popup(m_style->mapToGlobal(QPoint(0, m_style->height())));
}

} // namespace velkor
