/*
 * Formats a statistics sample into chip texts and paints them in rows that wrap at the widget's
 * width. A new sample becomes texts first, and nothing further happens when they equal the shown
 * ones. One layout function places the chips for both the height calculation and the painting, so
 * the two agree. Whatever changes chip sizes has to call updateGeometry(), or the parent layout
 * keeps the old height.
 */
#include "sessions/HostStatsBar.h"

#include <cmath>

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "widgets/FormatBytes.h"
#include "widgets/PlainText.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {

namespace {

constexpr int kChipPaddingX = 8;
constexpr int kChipPaddingY = 4;
constexpr int kChipSpacing = 6;
constexpr qreal kChipRadius = 8;

// A percentage, not a fraction: 1 of 4 gives 25. A total below 1, as in an empty sample, gives 0
// instead of a division by zero.
double share(qint64 used, qint64 total)
{
    return total < 1 ? 0.0 : static_cast<double>(used) * 100.0 / static_cast<double>(total);
}

} // namespace

QString formatPercent(double value)
{
    // llround has no usable result for these values, so they are caught first.
    if (std::isnan(value) || std::isinf(value))
        return QStringLiteral("0%");
    // Halves round away from zero: 12.5 shows as "13%", 12.4 as "12%".
    return QString::number(std::llround(value)) + QLatin1Char('%');
}

QString formatUptime(qint64 seconds)
{
    // Catches negative values as well; 1 to 59 seconds reach the same "0m" through the minutes
    // branch.
    if (seconds < 1)
        return QStringLiteral("0m");
    const qint64 days = seconds / 86400;
    // 90061 seconds are 1 day with 3661 left over, which holds 1 full hour: "1d 1h". The remaining
    // minute and second are dropped.
    const qint64 hours = (seconds % 86400) / 3600;
    if (days > 0)
        return QString::number(days) + QStringLiteral("d ") + QString::number(hours) + QLatin1Char('h');
    // 3661 seconds leave 61 past the hour, so 1 minute: "1h 1m".
    const qint64 minutes = (seconds % 3600) / 60;
    if (hours < 1)
        return QString::number(minutes) + QLatin1Char('m');
    return QString::number(hours) + QStringLiteral("h ") + QString::number(minutes) + QLatin1Char('m');
}

HostStatsBar::HostStatsBar(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // With the default texts in place the bar has chips and a height before the first sample
    // arrives.
    m_texts = chipTextsFor(std::nullopt);
}

QStringList HostStatsBar::chipTextsFor(const std::optional<HostStats>& stats)
{
    const HostStats s = stats.value_or(HostStats{});
    QStringList texts;
    const QString os = s.os.trimmed();
    if (!os.isEmpty())
        texts << QStringLiteral("OS ") + os;
    // Trimming only decides about the dash; the name is shown as received, unlike the OS text
    // above.
    texts << QStringLiteral("Host ") + (s.hostname.trimmed().isEmpty() ? QStringLiteral("—") : s.hostname);
    texts << QStringLiteral("CPU ") + formatPercent(s.cpuPercent);
    texts << QStringLiteral("RAM ") + formatBytes(s.memUsedBytes) + QLatin1Char('/') +
                 formatBytes(s.memTotalBytes) + QStringLiteral(" (") +
                 formatPercent(share(s.memUsedBytes, s.memTotalBytes)) + QLatin1Char(')');
    texts << QStringLiteral("Uptime ") + formatUptime(s.uptimeSeconds);
    texts << QStringLiteral("Disk ") + formatBytes(s.diskUsedBytes) + QLatin1Char('/') +
                 formatBytes(s.diskTotalBytes) + QStringLiteral(" (") +
                 formatPercent(share(s.diskUsedBytes, s.diskTotalBytes)) + QLatin1Char(')');
    return texts;
}

void HostStatsBar::setStats(const std::optional<HostStats>& stats)
{
    QStringList texts = chipTextsFor(stats);
    // Compares texts rather than samples: a CPU share going from 12.1 to 12.4 stays "12%" and
    // costs no layout or repaint.
    if (texts == m_texts)
        return;
    m_texts = std::move(texts);
    // A longer text can push a chip onto a new row, so a repaint alone is not enough.
    updateGeometry();
    update();
}

QStringList HostStatsBar::chipTexts() const
{
    return m_texts;
}

int HostStatsBar::chipWidth(const QString& text) const
{
    // A little slack: the advance is rounded, and text exactly as wide as its box gets elided.
    return fontMetrics().horizontalAdvance(visibleText(text)) + 2 * kChipPaddingX + 2;
}

QList<QRect> HostStatsBar::layoutChips(int width) const
{
    QList<QRect> rects;
    const int h = fontMetrics().height() + 2 * kChipPaddingY;
    int x = 0;
    int y = 0;
    for (const QString& text : m_texts) {
        // A chip wider than the bar is cut to the bar's width, and its text is elided when
        // painted; the floor of 1 keeps the rectangle valid at width 0.
        const int w = std::min(chipWidth(text), std::max(width, 1));
        // The x > 0 test keeps a row's first chip in place, so no row stays empty. At width 200,
        // chips of 90, 90 and 50 start at 0 and 96; the third would run from 192 to 242 and moves
        // to the next row.
        if (x > 0 && x + w > width) {
            x = 0;
            y += h + kChipSpacing;
        }
        rects.append(QRect(x, y, w, h));
        x += w + kChipSpacing;
    }
    return rects;
}

int HostStatsBar::heightForWidth(int width) const
{
    const QList<QRect> rects = layoutChips(width);
    // QRect::bottom() is y + height - 1, hence the added 1.
    return rects.isEmpty() ? 0 : rects.last().bottom() + 1;
}

QSize HostStatsBar::sizeHint() const
{
    int w = 0;
    // The preferred width fits every chip on one row; the spacing counted after the last one is
    // spare.
    for (const QString& text : m_texts)
        w += chipWidth(text) + kChipSpacing;
    return {w, heightForWidth(w)};
}

QSize HostStatsBar::minimumSizeHint() const
{
    // Width 0 lets the bar shrink and wrap instead of holding its window wide; the height covers
    // one row.
    return {0, fontMetrics().height() + 2 * kChipPaddingY};
}

void HostStatsBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Asks for a new layout pass only when the wrapped height no longer matches, not on every
    // resize.
    if (height() != heightForWidth(width()))
        updateGeometry();
}

void HostStatsBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Chip widths and row height come from the font metrics, so both go stale here.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateGeometry();
}

void HostStatsBar::paintEvent(QPaintEvent*)
{
    const AppTheme theme = AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QList<QRect> rects = layoutChips(width());
    for (int i = 0; i < rects.size(); ++i) {
        const QRect r = rects.at(i);
        QPainterPath path;
        // Half a pixel inward puts the one-pixel outline on pixel centres, so it is drawn sharp
        // and inside the chip.
        path.addRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), kChipRadius, kChipRadius);
        painter.fillPath(path, AppTheme::withAlpha(theme.colors.surfaceContainerHighest, 0.9));
        painter.setPen(AppTheme::withAlpha(theme.colors.outlineVariant, 0.6));
        painter.drawPath(path);
        painter.setPen(theme.colors.onSurfaceVariant);
        const QRect textRect = r.adjusted(kChipPaddingX, 0, -kChipPaddingX, 0);
        painter.drawText(
            textRect, Qt::AlignVCenter | Qt::AlignLeft,
            fontMetrics().elidedText(visibleText(m_texts.at(i)), Qt::ElideRight, textRect.width()));
    }
}

} // namespace velkor
