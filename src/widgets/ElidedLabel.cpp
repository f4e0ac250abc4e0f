/*
 * Draws plain text in a limited number of lines and cuts what does not fit. Painting, the elision
 * query and the height calculations share one line breaker, so the height asked for and the lines
 * drawn follow the same rules. Lines are not cached: they are worked out again from the text, font
 * and width at each call, and the setters just ask for a new layout or a repaint.
 */
#include "widgets/ElidedLabel.h"

#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include "widgets/PlainText.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {

ElidedLabel::ElidedLabel(int maxLines, QWidget* parent) : QWidget(parent), m_maxLines(qMax(1, maxLines))
{
    // Ignored lets a layout make the label narrower or wider than its hint; the text is then cut
    // to the width it gets.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (m_maxLines > 1) {
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
}

void ElidedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    if (m_toolTipIsText)
        setToolTip(plainToolTip(m_text));
    updateGeometry();
    update();
}

void ElidedLabel::setToolTipIsText(bool on)
{
    m_toolTipIsText = on;
    setToolTip(on ? plainToolTip(m_text) : QString());
}

void ElidedLabel::setTone(Tone tone)
{
    m_tone = tone;
    update();
}

void ElidedLabel::setMaxLines(int lines)
{
    m_maxLines = qMax(1, lines);
    updateGeometry();
    update();
}

QStringList ElidedLabel::layoutLines(int width, bool* elided) const
{
    if (elided)
        *elided = false;
    // Without any width there are no lines, and the text is not reported as cut.
    if (width <= 0)
        return {};
    const QFontMetrics metrics(font());
    // Each paragraph wraps at word boundaries (one line only: no wrapping); collect one line more
    // than allowed to know whether anything is left over.
    QStringList lines;
    const QStringList paragraphs = visibleMultilineText(m_text).split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        if (lines.size() > m_maxLines)
            break;
        if (paragraph.isEmpty() || m_maxLines == 1) {
            lines.append(paragraph);
        } else {
            QTextLayout layout(paragraph, font());
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            // The condition lets one extra line through: with a limit of 2, a third line is still
            // collected and then marks the text as left over.
            for (QTextLine line = layout.createLine(); line.isValid() && lines.size() <= m_maxLines;
                 line = layout.createLine()) {
                line.setLineWidth(width);
                lines.append(paragraph.mid(line.textStart(), line.textLength()));
            }
            layout.endLayout();
        }
    }
    const bool leftOver = lines.size() > m_maxLines;
    if (leftOver)
        lines.resize(m_maxLines);
    // There is a line to take here: split gives at least one paragraph, even for empty text, and
    // the limit is at least 1.
    QString& last = lines.last();
    // Left-over text gets an ellipsis even where the last line has room. With a limit of 1, "one"
    // and "two" on separate lines become "one …"; elidedText then shortens that further if it is
    // too wide.
    const QString full = leftOver ? last.trimmed() + QStringLiteral(" …") : last;
    const QString shown = metrics.elidedText(full, Qt::ElideRight, width);
    const bool cut = leftOver || shown != last;
    last = shown;
    if (elided)
        *elided = cut;
    return lines;
}

QStringList ElidedLabel::shownLines() const
{
    return layoutLines(width(), nullptr);
}

bool ElidedLabel::isElided() const
{
    bool elided = false;
    layoutLines(width(), &elided);
    return elided;
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A current width below 200 is counted as 200, so a label that is still narrow before its
    // first layout does not ask for a tall stack of lines.
    const int lines =
        m_maxLines == 1 ? 1 : qMax<qsizetype>(1, layoutLines(qMax(width(), 200), nullptr).size());
    // The line breaker measures in fractions of a pixel: a width rounded down would cut the text.
    const QString first = visibleMultilineText(m_text).section(QLatin1Char('\n'), 0, 0);
    // Just the first paragraph sets the width, rounded up with a pixel to spare: 57.2 gives 59.
    const int width = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(first))) + 1;
    return {width, lines * metrics.lineSpacing()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    // A minimum width of 0 lets the label shrink away sideways, while one line of height is kept.
    return {0, QFontMetrics(font()).lineSpacing()};
}

int ElidedLabel::heightForWidth(int width) const
{
    const qsizetype lines = qMax<qsizetype>(1, layoutLines(width, nullptr).size());
    return static_cast<int>(lines) * QFontMetrics(font()).lineSpacing();
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const AppTheme theme = AppTheme::of(this);
    QColor color = m_tone == Tone::Muted   ? theme.colors.onSurfaceVariant
                   : m_tone == Tone::Error ? theme.colors.error
                                           : theme.colors.onSurface;
    // Being disabled overrides the tone, so an error line loses its error colour too.
    if (!isEnabled())
        color = AppTheme::withAlpha(theme.colors.onSurface, 0.38);
    painter.setPen(color);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const QStringList lines = shownLines();
    const int total = static_cast<int>(lines.size()) * metrics.lineSpacing();
    // A single line is centred in the height; several lines start at the top.
    int y = m_maxLines == 1 ? (height() - total) / 2 : 0;
    for (const QString& line : lines) {
        painter.drawText(QRect(0, y, width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

void ElidedLabel::changeEvent(QEvent* event)
{
    // A new font changes the line height and the breaks, so the layout must ask again; a palette
    // change affects just the colours.
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    } else if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update();
}

} // namespace velkor
