#include "sessions/macros/MacroRecordingChip.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>

#include "sessions/macros/MacroRecording.h"
#include "widgets/ElidedLabel.h"
#include "widgets/IconButton.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {

MacroRecordingChip::MacroRecordingChip(MacroRecording& recording, QWidget* window,
                                       std::function<void()> onTogglePause, std::function<void()> onStop)
    : QWidget(window), m_recording(&recording), m_state(new QLabel), m_name(new ElidedLabel(1)),
      m_pause(new IconButton(AppIcons::pauseIcon, QStringLiteral("Pause"))),
      m_stop(new IconButton(AppIcons::stopIcon, QStringLiteral("Stop and save")))
{
    setObjectName(QStringLiteral("macroRecordingChip"));
    setFocusPolicy(Qt::NoFocus);
    m_pause->setFocusPolicy(Qt::NoFocus);
    m_stop->setFocusPolicy(Qt::NoFocus);
    m_state->setTextFormat(Qt::PlainText);
    QFont bold = m_state->font();
    bold.setBold(true);
    m_state->setFont(bold);
    // The chip is as wide as its content: the name counts with its full width, up to the limit.
    m_name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_name->setMaximumWidth(nameMaxWidth);
    m_name->setToolTipIsText(true);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 8, 6);
    row->setSpacing(10);
    row->addWidget(m_state);
    row->addWidget(m_name, 1);
    row->addWidget(m_pause);
    row->addWidget(m_stop);

    connect(m_pause, &QToolButton::clicked, this, [onTogglePause = std::move(onTogglePause)] {
        if (onTogglePause)
            onTogglePause();
    });
    connect(m_stop, &QToolButton::clicked, this, [onStop = std::move(onStop)] {
        if (onStop)
            onStop();
    });
    connect(&recording, &MacroRecording::changed, this, &MacroRecordingChip::refresh);
    window->installEventFilter(this);
    refresh();
}

QString MacroRecordingChip::stateText() const
{
    return m_state->text();
}

QString MacroRecordingChip::nameText() const
{
    return m_name->text();
}

void MacroRecordingChip::refresh()
{
    if (!m_recording || !m_recording->isRecording()) {
        hide();
        return;
    }
    const bool paused = m_recording->isPaused();
    m_state->setText(paused ? QStringLiteral("PAUSED") : QStringLiteral("REC"));
    const QString name = m_recording->name().trimmed();
    m_name->setText(name.isEmpty() ? QStringLiteral("Macro") : name);
    m_pause->setAppIcon(paused ? AppIcons::runIcon : AppIcons::pauseIcon);
    const QString tip = paused ? QStringLiteral("Start / Resume") : QStringLiteral("Pause");
    m_pause->setToolTip(tip);
    m_pause->setAccessibleName(tip);
    place();
    show();
    raise();
}

void MacroRecordingChip::place()
{
    const QWidget* window = parentWidget();
    // Measured in the fonts the chip is drawn with: a chip not yet shown has not taken the style's.
    ensurePolished();
    m_state->ensurePolished();
    m_name->ensurePolished();
    // The texts may have changed since the layout last measured them.
    layout()->invalidate();
    const QSize size = layout()->totalSizeHint().boundedTo(QSize(window->width() - 2 * margin, 200));
    // In the middle of the top bar, which is free between its tabs and its search button: a
    // corner of the window would cover a pane's text (the bottom-right one's prompt).
    setGeometry((window->width() - size.width()) / 2, std::max(4, (topBarHeight - size.height()) / 2),
                size.width(), size.height());
}

bool MacroRecordingChip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    else if (watched == parentWidget() && event->type() == QEvent::ChildAdded && isVisible())
        raise();
    return QWidget::eventFilter(watched, event);
}

void MacroRecordingChip::paintEvent(QPaintEvent*)
{
    const AppTheme theme = AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    path.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(path, theme.colors.surfaceContainerHighest);
    painter.setPen(AppTheme::withAlpha(theme.colors.outlineVariant, 0.8));
    painter.drawPath(path);
    // A red dot while recording, a muted one while paused.
    const bool paused = m_recording && m_recording->isPaused();
    painter.setPen(Qt::NoPen);
    painter.setBrush(paused ? theme.colors.onSurfaceVariant : theme.colors.error);
    painter.drawEllipse(QPointF(9, height() / 2.0), 3.5, 3.5);
}

} // namespace velkor
