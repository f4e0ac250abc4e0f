/*
 * Draws a navigation rail with a logo header, a scrolling list of section items and an account
 * footer, and animates its width between a collapsed and an expanded size. Clicks only ask the
 * shared home state for a change; the result comes back through its shellChanged and
 * accountChanged signals, and the sync methods bring the widgets into line. Two flags must stay
 * apart: m_collapsed is the target the state asked for, while m_compact follows the width reached
 * so far. During an animation they can differ, and the layout switches when the moving width
 * crosses compactSidebarWidth.
 */
#include "app/Sidebar.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/HomePageState.h"
#include "app/Logo.h"
#include "app/SidebarAccountFooter.h"
#include "app/SidebarItem.h"
#include "core/GuardedRun.h"
#include "widgets/AppIcons.h"
#include "widgets/Easing.h"
#include "widgets/ElidedLabel.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

Sidebar::Sidebar(HomePageState& state, QWidget* parent) : QWidget(parent), m_state(state)
{
    setAttribute(Qt::WA_StyledBackground, false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 14, 11, 14); // the 1 px edge line is on the right
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(2, 0, 0, 0);
    header->setSpacing(10);
    m_logo = new QToolButton(this);
    m_logo->setIconSize(QSize(logoPx, logoPx));
    m_logo->setFixedSize(logoPx, logoPx);
    m_logo->setAutoRaise(true);
    m_logo->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    m_title = new ElidedLabel(1, this);
    m_title->setText(QStringLiteral("Velkor"));
    QFont titleFont = m_title->font();
    // The title scales with the inherited font, so a 10 pt base gives 13 pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    // The effect starts at 0.7 on its own; the title is fully drawn until a fade runs.
    auto* titleOpacity = new QGraphicsOpacityEffect(m_title);
    titleOpacity->setOpacity(1.0);
    m_title->setGraphicsEffect(titleOpacity);
    m_collapse = new QToolButton(this);
    m_collapse->setToolTip(QStringLiteral("Collapse"));
    m_collapse->setIconSize(QSize(20, 20));
    m_collapse->setFixedSize(32, 32);
    m_collapse->setCursor(Qt::PointingHandCursor);
    setButtonKind(m_collapse, ButtonKind::Icon);
    header->addWidget(m_logo);
    header->addWidget(m_title, 1);
    header->addWidget(m_collapse);
    column->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rail's own fill shows through the list.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("sidebarList"));
    list->setStyleSheet(QStringLiteral("QWidget#sidebarList { background: transparent; }"));
    m_itemsLayout = new QVBoxLayout(list);
    m_itemsLayout->setContentsMargins(0, 0, 0, 0);
    m_itemsLayout->setSpacing(4);
    // The trailing stretch keeps the items at the top; syncSections inserts in front of it.
    m_itemsLayout->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    // window() is looked up at the click, so the sign-in gets the top-level window the rail is in
    // by then.
    m_footer =
        new SidebarAccountFooter([this] { m_state.navigation().selectSection(SidebarSection::Settings); },
                                 [this] { spawn(m_state.signIn(window())); }, this);
    column->addWidget(m_footer);

    // The animation finds its property by name, so "railWidth" has to match the declared property
    // exactly; the compiler does not check it.
    m_animation = new QPropertyAnimation(this, "railWidth", this);
    m_animation->setDuration(widthAnimationMs);
    m_animation->setEasingCurve(cubicBezier(0.645, 0.045, 0.355, 1.0));

    // The handler changes only the stored flag. The width moves later, when syncCollapsed sees the
    // navigation's flag differ from m_collapsed.
    connect(m_logo, &QToolButton::clicked, this, [this] {
        if (m_compact)
            spawn(m_state.settingsSlice().setSidebarCollapsed(!m_state.navigation().sidebarCollapsed()));
    });
    connect(m_collapse, &QToolButton::clicked, this, [this] {
        spawn(m_state.settingsSlice().setSidebarCollapsed(!m_state.navigation().sidebarCollapsed()));
    });
    connect(&m_state, &HomePageState::shellChanged, this, [this] {
        syncSelection();
        syncCollapsed();
    });
    connect(&m_state, &HomePageState::accountChanged, this, [this] {
        syncSections();
        syncAccount();
    });

    // The first build starts at the target, without animation.
    m_collapsed = m_state.navigation().sidebarCollapsed();
    // If the settings are already restored here, the next change is a user's toggle and must
    // animate.
    m_restoreSeen = m_state.settingsSlice().restored();
    m_railWidth = targetWidth();
    setFixedWidth(m_railWidth);
    // This has to be set before syncSections, which passes it to the items it creates.
    // applyCompact is then called directly, because setRailWidth calls it only when the flag
    // changes.
    m_compact = m_railWidth < compactSidebarWidth;
    syncSections();
    applyCompact();
    restyle();
}

int Sidebar::targetWidth() const
{
    return m_collapsed ? collapsedWidth : expandedWidth;
}

bool Sidebar::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void Sidebar::setRailWidth(int width)
{
    m_railWidth = width;
    setFixedWidth(width);
    // The comparison is strict: a rail exactly compactSidebarWidth wide has the expanded layout.
    const bool compact = width < compactSidebarWidth;
    if (compact != m_compact) {
        m_compact = compact;
        applyCompact();
    }
}

SidebarItem* Sidebar::item(SidebarSection section) const
{
    for (SidebarItem* entry : m_items) {
        if (entry->section() == section)
            return entry;
    }
    // Null means the section is not among those currently shown.
    return nullptr;
}

void Sidebar::syncSections()
{
    const QList<SidebarSection> sections = m_state.sidebarSections();
    QList<SidebarSection> shown;
    for (const SidebarItem* entry : std::as_const(m_items))
        shown.append(entry->section());
    // Order counts as well as content. An unchanged list keeps its widgets, so an account change
    // that leaves the sections alone rebuilds nothing.
    if (shown == sections)
        return;
    qDeleteAll(m_items);
    // qDeleteAll leaves the deleted pointers in the list, so it has to be emptied before anything
    // walks it again.
    m_items.clear();
    int index = 0;
    for (SidebarSection section : sections) {
        auto* entry = new SidebarItem(section, m_itemsLayout->parentWidget());
        entry->setCompact(m_compact);
        connect(entry, &SidebarItem::clicked, this,
                [this, section] { m_state.navigation().selectSection(section); });
        // With three sections the items take positions 0, 1 and 2, and the stretch ends up at 3.
        m_itemsLayout->insertWidget(index++, entry);
        m_items.append(entry);
    }
    // The new items have not been told about the selection yet.
    syncSelection();
}

void Sidebar::syncSelection()
{
    for (SidebarItem* entry : std::as_const(m_items))
        entry->setSelected(entry->section() == m_state.navigation().selectedSection());
}

void Sidebar::syncAccount()
{
    const AccountState& account = m_state.accountSlice().state();
    m_footer->setAccount(m_compact, account.signedIn, account.accountLabel(), account.serverLabel());
}

void Sidebar::syncCollapsed()
{
    // The flag stored from the last run arrives with the settings and is drawn at once.
    const bool restoring = !m_restoreSeen && m_state.settingsSlice().restored();
    // Recorded before the early return below, so a restored flag that matches the drawn state
    // still uses up the restore, and the next toggle animates.
    m_restoreSeen = m_state.settingsSlice().restored();
    // shellChanged can arrive without a change of this flag; going on would stop a running
    // animation and start it afresh.
    if (m_state.navigation().sidebarCollapsed() == m_collapsed)
        return;
    m_collapsed = m_state.navigation().sidebarCollapsed();
    // A second toggle while moving turns back from where the width is now.
    m_animation->stop();
    if (restoring) {
        // Going through the setter also switches the compact layout if the threshold is crossed.
        setRailWidth(targetWidth());
        return;
    }
    m_animation->setStartValue(m_railWidth);
    m_animation->setEndValue(targetWidth());
    m_animation->start();
}

void Sidebar::applyCompact()
{
    m_title->setVisible(!m_compact);
    m_collapse->setVisible(!m_compact);
    // The compact rail expands through its logo; expanded, the logo is only a picture.
    m_logo->setAttribute(Qt::WA_TransparentForMouseEvents, !m_compact);
    m_logo->setCursor(m_compact ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The logo can be reached with Tab only while clicking it does something.
    m_logo->setFocusPolicy(m_compact ? Qt::TabFocus : Qt::NoFocus);
    m_logo->setToolTip(m_compact ? QStringLiteral("Expand") : QString());
    for (SidebarItem* entry : std::as_const(m_items))
        entry->setCompact(m_compact);
    syncAccount();
    // The title fades in only when a running animation crosses the threshold. The first build and
    // a restore get here with the animation stopped, so the title shows at once.
    if (!m_compact && isAnimating()) {
        // The target is the opacity effect installed in the constructor; the title must keep it
        // for the fade to work.
        auto* fade = new QPropertyAnimation(m_title->graphicsEffect(), "opacity", m_title);
        fade->setDuration(titleTransitionMs);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setEasingCurve(easeOutCubic());
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void Sidebar::restyle()
{
    const AppTheme theme = AppTheme::of(this);
    m_logo->setIcon(QIcon(logoPixmap(logoPx, devicePixelRatioF())));
    m_collapse->setIcon(AppIcons::duotoneIcon(AppIcons::scrollLeftIcon, theme));
}

void Sidebar::paintEvent(QPaintEvent*)
{
    const AppTheme theme = AppTheme::of(this);
    QPainter p(this);
    p.fillRect(rect(), theme.colors.surfaceContainerLow);
    // The edge line takes the last pixel column: x = 199 in a rail 200 wide. The layout's right
    // margin is 11 rather than 10 to leave room for it.
    p.fillRect(QRect(width() - 1, 0, 1, height()), theme.colors.outlineVariant);
}

void Sidebar::changeEvent(QEvent* event)
{
    // The icons are made from the current theme, so they have to be made again when it changes;
    // the background needs nothing here, as paintEvent reads the theme each time.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        restyle();
    QWidget::changeEvent(event);
}

} // namespace velkor
