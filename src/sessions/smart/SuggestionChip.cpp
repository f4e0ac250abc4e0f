/*
 * Draws one command suggestion as a rounded, clickable chip and reports the size it needs.
 * setParts() hands in the text, and the size and the painting are both worked out afresh from
 * those parts and from headFont() and tailFont(). Both use the same fonts, so the painted text
 * fits the reported width. A change of text or font therefore has to announce a new size to the
 * layout as well as a repaint.
 */
#include "sessions/smart/SuggestionChip.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "widgets/theme/AppTheme.h"

namespace velkor {

namespace {

constexpr int padX = 10;
constexpr int chipHeight = 30;

} // namespace

SuggestionChip::SuggestionChip(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void SuggestionChip::setParts(const QString& head, const QString& tail, bool first)
{
    m_head = head;
    m_tail = tail;
    m_first = first;
    setAccessibleName(head + tail);
    updateGeometry();
    update();
}

QFont SuggestionChip::headFont() const
{
    QFont f = font();
    f.setFamily(QStringLiteral("monospace"));
    f.setStyleHint(QFont::Monospace);
    f.setBold(true);
    return f;
}

QFont SuggestionChip::tailFont() const
{
    QFont f = headFont();
    f.setBold(false);
    return f;
}

// Measures head and tail apart, since bold and regular glyphs may differ in width. A head of 24
// pixels and a tail of 40 give 24 + 40 + 2 * 10 = 84 wide, and 30 high.
QSize SuggestionChip::sizeHint() const
{
    const int width = QFontMetrics(headFont()).horizontalAdvance(m_head) +
                      QFontMetrics(tailFont()).horizontalAdvance(m_tail);
    return {width + 2 * padX, chipHeight};
}

void SuggestionChip::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

void SuggestionChip::paintEvent(QPaintEvent*)
{
    const AppTheme theme = AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset centres the one pixel outline on whole pixels and keeps it inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 8, 8);
    if (m_first)
        painter.fillPath(path, theme.colors.primaryContainer);
    else if (underMouse())
        painter.fillPath(path, AppTheme::withAlpha(theme.colors.onSurface, 0.06));
    painter.setPen(AppTheme::withAlpha(theme.colors.outlineVariant, 0.6));
    painter.drawPath(path);

    const QColor strong = m_first ? theme.colors.onPrimaryContainer : theme.colors.onSurface;
    const QColor light = AppTheme::withAlpha(strong, 0.6);
    const QFontMetrics headMetrics(headFont());
    // Centres the text between ascent and descent: height 30, ascent 12 and descent 4 give (30 +
    // 12 - 4) / 2 = 19, so the glyphs span 7 to 23.
    const int baseline = (height() + headMetrics.ascent() - headMetrics.descent()) / 2;
    painter.setFont(headFont());
    painter.setPen(strong);
    painter.drawText(QPointF(padX, baseline), m_head);
    painter.setFont(tailFont());
    painter.setPen(light);
    painter.drawText(QPointF(padX + headMetrics.horizontalAdvance(m_head), baseline), m_tail);
}

} // namespace velkor
