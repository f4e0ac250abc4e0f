/*
 * Shows one control at a time at the foot of the sidebar and swaps it for a new one whenever its
 * mode, labels or theme change. setAccount() stores the new values and calls rebuild(), which
 * deletes the old control and makes one of three: a compact button, the account panel or a plain
 * sign-in button. A theme change ends in rebuild() too, by way of a queued restyle(). Clicks go to
 * the two callbacks given at construction, so nothing here knows what opening an account or
 * signing in involves.
 */
#include "app/SidebarAccountFooter.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/AppIcons.h"
#include "widgets/ElidedLabel.h"
#include "widgets/PlainText.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {
namespace {

// A rounded panel in the highest surface colour that answers a click anywhere on it.
class TapPanel final : public QWidget
{
public:
    TapPanel(std::function<void()> onTap, QWidget* parent) : QWidget(parent), m_onTap(std::move(onTap))
    {
        // The panel is a bare widget, so the cursor, the keyboard focus and the click handling of
        // a button are all added by hand. Focus comes by Tab only, not by a click.
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Read at each paint, so the panel's own colours follow the theme without a rebuild. The
        // icons on it are fixed pixmaps and do need one.
        const AppTheme theme = AppTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        const qreal r = SidebarAccountFooter::panelRadius;
        shape.addRoundedRect(QRectF(rect()), r, r);
        p.fillPath(shape, theme.colors.surfaceContainerHighest);
        // The outline is inset by 1 px because a 1.5 px pen reaches 0.75 px to either side of its
        // path and would otherwise be cut at the widget's edge.
        if (hasFocus()) {
            p.setPen(QPen(theme.colors.primary, 1.5));
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), r, r);
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Only a release inside the panel counts, so a user can press, drag off and let go to
        // cancel.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Other keys go on to the base class, which leaves them unhandled so that the parent can
        // have them.
        if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) && m_onTap)
            m_onTap();
        else
            QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> m_onTap;
};

QLabel* iconLabel(const AppIcon& icon, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The colour is drawn into the pixmap here, once. This is why a theme change has to make the
    // labels anew.
    label->setPixmap(AppIcons::icon(icon, AppTheme::of(parent).iconColor()).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

} // namespace

SidebarAccountFooter::SidebarAccountFooter(std::function<void()> onOpenAccount,
                                           std::function<void()> onSignIn, QWidget* parent)
    : QWidget(parent), m_onOpenAccount(std::move(onOpenAccount)), m_onSignIn(std::move(onSignIn))
{
    // The layout starts empty: there is no control until the first setAccount().
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void SidebarAccountFooter::setAccount(bool compact, bool signedIn, const QString& accountLabel,
                                      const QString& serverLabel)
{
    // Equal values keep the present control, and with it its focus and hover. m_built is needed
    // for the first call: signed out, expanded and with empty labels equals the initial member
    // values, and without the flag nothing would be built.
    if (m_built && compact == m_compact && signedIn == m_signedIn && accountLabel == m_accountLabel &&
        serverLabel == m_serverLabel)
        return;
    m_built = true;
    m_compact = compact;
    m_signedIn = signedIn;
    m_accountLabel = accountLabel;
    m_serverLabel = serverLabel;
    rebuild();
}

void SidebarAccountFooter::rebuild()
{
    // Remembered so that restyle() can tell a real theme change from an event that changed nothing
    // here.
    m_styledWith = AppTheme::of(this);
    // Deleting the panel also deletes its child labels, so both line pointers are cleared right
    // after it. They stay null unless the account panel is built below. On the first call there is
    // no control, and deleting null does nothing.
    delete m_control;
    m_accountLine = nullptr;
    m_serverLine = nullptr;
    if (m_compact) {
        m_control = buildCompactButton();
    } else if (m_signedIn) {
        m_control = buildAccountPanel();
    } else {
        auto* signIn = new QPushButton(QStringLiteral("Sign in"), this);
        setButtonKind(signIn, ButtonKind::Tonal);
        signIn->setCursor(Qt::PointingHandCursor);
        connect(signIn, &QPushButton::clicked, this, [this] { m_onSignIn(); });
        m_control = signIn;
    }
    layout()->addWidget(m_control);
    // The compact button has a fixed size and is centred. The empty alignment lets the other two
    // controls fill the width.
    layout()->setAlignment(m_control, m_compact ? Qt::AlignHCenter : Qt::Alignment());
}

QWidget* SidebarAccountFooter::buildAccountPanel()
{
    auto* panel = new TapPanel([this] { m_onOpenAccount(); }, this);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(12, 10, 10, 10);
    row->setSpacing(10);
    row->addWidget(iconLabel(AppIcons::accountIcon, 20, panel), 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    m_accountLine = new ElidedLabel(2, panel);
    m_accountLine->setText(m_accountLabel.isEmpty() ? QStringLiteral("(unknown)") : m_accountLabel);
    m_serverLine = new ElidedLabel(2, panel);
    m_serverLine->setText(m_serverLabel);
    m_serverLine->setMuted(true);
    // Scaled from the label's current font: 10 pt becomes 8.8 pt.
    QFont small = m_serverLine->font();
    small.setPointSizeF(small.pointSizeF() * 0.88);
    m_serverLine->setFont(small);
    lines->addWidget(m_accountLine);
    lines->addWidget(m_serverLine);
    // The stretch gives the text all spare width and so keeps the second icon at the right edge.
    row->addLayout(lines, 1);
    row->addWidget(iconLabel(AppIcons::openAccountIcon, 18, panel), 0, Qt::AlignVCenter);
    return panel;
}

QWidget* SidebarAccountFooter::buildCompactButton()
{
    auto* button = new QToolButton(this);
    button->setFixedSize(compactButtonSize, compactButtonSize);
    button->setIconSize(QSize(20, 20));
    button->setCursor(Qt::PointingHandCursor);
    setButtonKind(button, ButtonKind::Icon);
    const AppTheme theme = AppTheme::of(this);
    if (m_signedIn) {
        button->setIcon(AppIcons::icon(AppIcons::accountIcon, theme.iconColor()));
        // The compact button has no text, so both labels move into the tooltip, one on each line.
        button->setToolTip(plainToolTip(m_accountLabel + QLatin1Char('\n') + m_serverLabel));
        // The colour is written into the style sheet as a fixed value, so it stays as it is until
        // the next rebuild().
        button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: %2px; }")
                                  .arg(theme.colors.surfaceContainerHighest.name())
                                  .arg(panelRadius));
        connect(button, &QToolButton::clicked, this, [this] { m_onOpenAccount(); });
    } else {
        button->setIcon(AppIcons::icon(AppIcons::signInIcon, theme.iconColor()));
        button->setToolTip(QStringLiteral("Sign in"));
        connect(button, &QToolButton::clicked, this, [this] { m_onSignIn(); });
    }
    return button;
}

void SidebarAccountFooter::changeEvent(QEvent* event)
{
    // Icons and the compact panel colour come from the theme. Rebuilt later, not here: a style
    // change walks every widget, and deleting some of them under it would pull the ground away.
    if (m_built && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
        QMetaObject::invokeMethod(this, &SidebarAccountFooter::restyle, Qt::QueuedConnection);
    QWidget::changeEvent(event);
}

void SidebarAccountFooter::restyle()
{
    const AppTheme theme = AppTheme::of(this);
    // One theme change can send both event types and so queue several calls. The first one
    // rebuilds, and the later ones find the same theme and stop here.
    if (theme == m_styledWith)
        return;
    m_styledWith = theme;
    rebuild();
}

} // namespace velkor
