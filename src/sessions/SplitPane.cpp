/*
 * Puts a session's content inside a rounded frame with a floating close button: a terminal view if
 * the session has a terminal, else the pane its kind makes, else a line of text. An event filter
 * on the content and its descendants reports presses through onPress before the pressed widget
 * handles them. A focus change moves one number, m_focusShare, from which the border's colour and
 * width are both derived at paint time. setFocused changes only this look; takeKeyboard is what
 * moves the input focus.
 */
#include "sessions/SplitPane.h"

#include <QChildEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "platform/terminal/Terminal.h"
#include "platform/terminal/TerminalView.h"
#include "sessions/SessionKind.h"
#include "sessions/SessionPane.h"
#include "sessions/TerminalSchemeColors.h"
#include "widgets/AppCard.h"
#include "widgets/Easing.h"
#include "widgets/IconButton.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ApplyAppTheme.h"
#include "widgets/theme/Contrast.h"

namespace velkor {

SplitPane::SplitPane(std::shared_ptr<WorkspaceSession> session, const SessionKindRegistry* kinds,
                     QWidget* parent)
    : QFrame(parent), m_session(std::move(session)), m_closeBar(new QFrame(this)),
      m_close(new IconButton(AppIcons::closeIcon, QStringLiteral("Close pane"), m_closeBar, 18)),
      m_border(new QVariantAnimation(this))
{
    m_border->setDuration(120);
    m_border->setEasingCurve(easeOutCubic());
    connect(m_border, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_focusShare = value.toDouble();
        update();
    });
    auto* layout = new QVBoxLayout(this);
    // 4 px keep the content's corners inside the rounded border (radius 12) that is drawn there.
    layout->setContentsMargins(4, 4, 4, 4);
    if (m_session->terminal()) {
        m_terminal = new TerminalView(m_session->terminal(), this);
        m_terminal->setHollowCursorWithoutFocus(true);
        m_content = m_terminal;
    } else if (SessionPane* pane = kinds ? kinds->kindFor(m_session->kind()).makePane(this) : nullptr) {
        // Kept besides m_content because refresh and the destructor must hand this pane its
        // session or take it away.
        m_kindPane = pane;
        m_content = pane;
        pane->showSession(m_session);
    } else {
        m_message = new QLabel(QStringLiteral("Session is not a terminal session"), this);
        m_message->setTextFormat(Qt::PlainText);
        m_message->setAlignment(Qt::AlignCenter);
        setTextRole(m_message, TextRole::Muted);
        m_content = m_message;
    }
    layout->addWidget(m_content);
    watchPresses(m_content);

    m_closeBar->setObjectName(QStringLiteral("splitPaneCloseBar"));
    m_closeBar->setAutoFillBackground(false);
    auto* bar = new QHBoxLayout(m_closeBar);
    bar->setContentsMargins(2, 2, 2, 2);
    bar->addWidget(m_close);
    // 26 px plus the bar's 2 px margins makes it 30 px square, so the 15 px radius in
    // styleCloseBar gives a circle. Change these numbers together.
    m_close->setFixedSize(26, 26);
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (onClose)
            onClose();
    });
    styleCloseBar();
    placeCloseBar();
}

// The kind's pane is a child widget, deleted only later by the base destructor, so the pointer
// still holds here.
SplitPane::~SplitPane()
{
    // A kind's pane lets go of the session (its texture, its key state) before it goes.
    if (m_kindPane)
        m_kindPane->showSession(nullptr);
}

// Covers the whole subtree, as findChildren is recursive. Installing the same filter again on a
// widget does not make it run twice, so overlapping calls do no harm.
void SplitPane::watchPresses(QWidget* widget)
{
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(this);
}

void SplitPane::setLook(const SessionView::Look& look)
{
    if (!m_terminal)
        return;
    m_terminal->setColors(toTerminalColors(look.colorScheme));
    m_terminal->setTextStyle(look.textStyle);
}

void SplitPane::setFocused(bool focused)
{
    if (m_focused == focused)
        return;
    m_focused = focused;
    // Stopped first so that a running change cannot overwrite the share set below.
    m_border->stop();
    const double target = focused ? 1.0 : 0.0;
    // A pane not on screen yet takes its look at once.
    if (!isVisible()) {
        m_focusShare = target;
        update();
        return;
    }
    // Starts from the share as it is now: focus lost at 0.4 fades from 0.4 to 0 without a jump.
    m_border->setStartValue(m_focusShare);
    m_border->setEndValue(target);
    m_border->start();
}

QColor SplitPane::borderColor() const
{
    const AppTheme theme = AppTheme::of(this);
    const QColor from = AppTheme::withAlpha(theme.colors.outline, 0.65);
    // The focus mark needs 3:1 against the card it is drawn on: a light theme's primary is dark,
    // and a terminal card is usually dark too.
    QColor behind = theme.colors.surfaceContainerHighest;
    // The nearest card up the parent chain counts as the background; without one the theme's
    // surface colour stands in.
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (const auto* card = qobject_cast<const AppCard*>(w)) {
            behind = card->fillColor();
            break;
        }
    }
    // Tries primary, then inversePrimary, then a colour derived from primary. With ratios of 2.1
    // and 5.0 the second is taken; with both under 3.0 the third.
    const QColor to = contrastRatio(theme.colors.primary, behind) >= 3.0 ? theme.colors.primary
                      : contrastRatio(theme.colors.inversePrimary, behind) >= 3.0
                          ? theme.colors.inversePrimary
                          : readableOn(behind, theme.colors.primary, 3.0);
    const double t = m_focusShare;
    if (t <= 0)
        return from;
    if (t >= 1)
        return to;
    // Alpha is blended like the colour channels: halfway from 0.65 to an opaque target it is
    // 0.825.
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return QColor::fromRgbF(static_cast<float>(mix(from.redF(), to.redF())),
                            static_cast<float>(mix(from.greenF(), to.greenF())),
                            static_cast<float>(mix(from.blueF(), to.blueF())),
                            static_cast<float>(mix(from.alphaF(), to.alphaF())));
}

// Runs from 1 px unfocused to 2 px focused, so a share of 0.5 gives 1.5 px.
double SplitPane::borderWidth() const
{
    return 1.0 + m_focusShare;
}

void SplitPane::refresh()
{
    if (m_kindPane)
        m_kindPane->showSession(m_session);
}

void SplitPane::takeKeyboard()
{
    if (m_content)
        m_content->setFocus(Qt::OtherFocusReason);
}

// A press that a child ignores travels up through its parents, and each watched one reports it
// again, so onPress must tolerate repeated calls for one press.
bool SplitPane::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && onPress)
        onPress();
    else if (event->type() == QEvent::ChildAdded) {
        // Panes of other kinds build their widgets as sessions show; presses there count too.
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            watchPresses(child);
    }
    // The base filter returns false, which lets the press go on to the content.
    return QFrame::eventFilter(watched, event);
}

void SplitPane::mousePressEvent(QMouseEvent* event)
{
    if (onPress)
        onPress();
    // The base handler ignores the press, so Qt offers it to the parent widget next.
    QFrame::mousePressEvent(event);
}

void SplitPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double width = borderWidth();
    // A pen is centred on its path, so the path is inset by half the width: 1 px for a 2 px
    // border. Otherwise the outer half would be clipped.
    const QRectF frame = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QPainterPath shape;
    shape.addRoundedRect(frame, cornerRadius, cornerRadius);
    painter.setPen(QPen(borderColor(), width));
    painter.drawPath(shape);
}

void SplitPane::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    placeCloseBar();
}

void SplitPane::changeEvent(QEvent* event)
{
    // The fill is written into the style sheet as a fixed colour, so a new palette or parent needs
    // a new sheet.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        styleCloseBar();
    QFrame::changeEvent(event);
}

void SplitPane::styleCloseBar()
{
    const QColor fill = AppTheme::withAlpha(AppTheme::of(this).colors.surfaceContainerHighest, 0.85);
    m_closeBar->setStyleSheet(QStringLiteral("#splitPaneCloseBar { background: %1; border-radius: 15px; }")
                                  .arg(fill.name(QColor::HexArgb)));
}

// The bar is outside the layout and must be placed by hand. Its size is settled before its width
// is read: a 30 px bar in a 400 px pane goes to x = 364. Raising it keeps it above the content.
void SplitPane::placeCloseBar()
{
    m_closeBar->adjustSize();
    m_closeBar->move(width() - m_closeBar->width() - 6, 6);
    m_closeBar->raise();
}

} // namespace velkor
