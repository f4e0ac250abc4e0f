/*
 * Draws a log row straight from the model's roles and tells the view how tall that row must be.
 * sizeHint() and paint() both wrap the message with messageLines() and share the margins and the
 * small font, so a change to the row's layout has to be made in both. The delegate keeps no state
 * of its own: text, icon name and error flag come from the index, the colours from the theme of
 * the widget being painted.
 */
#include "settings/LogEntryDelegate.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include "settings/LogEntryListModel.h"
#include "widgets/AppIcons.h"
#include "widgets/PlainText.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {

namespace {

constexpr int marginX = 12;
constexpr int marginY = 10;
constexpr int iconSize = 18;
constexpr int iconGap = 12;

// A 10 pt font gives 8.5 pt. The height reserved for the time line and the drawing of it both use
// this font.
QFont smallFont(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

// The model passes the icon as a name, so it is searched for in the list here; an unknown name
// gets the logs icon.
AppIcon iconNamed(const QString& name)
{
    for (const auto& entry : AppIcons::all) {
        if (name == QLatin1String(entry.icon.name))
            return entry.icon;
    }
    return AppIcons::logsIcon;
}

} // namespace

LogEntryDelegate::LogEntryDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QStringList LogEntryDelegate::messageLines(const QString& message, const QFont& font, int width)
{
    QString text = visibleMultilineText(message);
    // QTextLayout breaks at U+2028, not at a newline character. One character replaces one, so the
    // layout's positions stay valid in text.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line is broken only once it has a width; textLength() below depends on it.
        line.setLineWidth(width);
        if (lines.size() == maxMessageLines - 1) {
            // The last line shown takes the rest of the message, cut to the width.
            const QString rest = text.mid(line.textStart());
            const qsizetype breakAt = rest.indexOf(QChar::LineSeparator);
            const QString lineText = breakAt < 0 ? rest : rest.left(breakAt);
            // A separator counts as more only if text follows it. For "b", separator, "c" breakAt
            // is 1 and 2 < 3, so "b…" is shown; for "b" and a separator alone 2 < 2 fails and "b"
            // stays as it is.
            const bool more = breakAt >= 0 && breakAt + 1 < rest.size();
            const QFontMetrics metrics(font);
            const QChar ellipsis(0x2026);
            QString shown;
            if (more) {
                // Room is kept for the ellipsis, because a line that fits still gets one to show
                // that more follows. A line already cut ends with one and gets no second.
                shown =
                    metrics.elidedText(lineText, Qt::ElideRight, width - metrics.horizontalAdvance(ellipsis));
                if (!shown.endsWith(ellipsis))
                    shown += ellipsis;
            } else {
                shown = metrics.elidedText(lineText, Qt::ElideRight, width);
            }
            lines.append(shown);
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator));
    }
    layout.endLayout();
    return lines;
}

QSize LogEntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = std::max(80, option.rect.width() - 2 * marginX - iconSize - iconGap);
    const QStringList lines = messageLines(index.data(Qt::DisplayRole).toString(), option.font, width);
    // With line spacings of 16 and 14, two message lines give 32 + 4 + 14 = 50, and 71 with both
    // margins and the pixel for the divider.
    const int height = QFontMetrics(option.font).lineSpacing() * int(std::max<qsizetype>(1, lines.size())) +
                       4 + QFontMetrics(smallFont(option.font)).lineSpacing();
    return {option.rect.width(), height + 2 * marginY + 1};
}

void LogEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    const AppTheme theme = AppTheme::of(option.widget);
    const QColor muted =
        theme.colors.onSurfaceVariant.isValid() ? theme.colors.onSurfaceVariant : theme.colors.onSurface;
    // The view paints other rows with the same painter, so the font, pen and hint set here must
    // not leak out.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect area = option.rect.adjusted(marginX, marginY, -marginX, -marginY);
    const bool isError = index.data(LogEntryListModel::IsErrorRole).toBool();
    const QIcon icon = AppIcons::icon(iconNamed(index.data(LogEntryListModel::KindIconRole).toString()),
                                      isError ? theme.colors.error : muted);
    icon.paint(painter, QRect(area.left(), area.top(), iconSize, iconSize));

    const int textLeft = area.left() + iconSize + iconGap;
    const int width = area.right() - textLeft;
    painter->setFont(option.font);
    painter->setPen(theme.colors.onSurface);
    const QFontMetrics metrics(option.font);
    int y = area.top();
    for (const QString& line : messageLines(index.data(Qt::DisplayRole).toString(), option.font, width)) {
        painter->drawText(QRect(textLeft, y, width, metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                          line);
        y += metrics.lineSpacing();
    }
    // The same gap that sizeHint() counts between message and time.
    y += 4;
    const QFont small = smallFont(option.font);
    painter->setFont(small);
    painter->setPen(AppTheme::withAlpha(muted, 0.75));
    const QFontMetrics smallMetrics(small);
    painter->drawText(QRect(textLeft, y, width, smallMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                      smallMetrics.elidedText(index.data(LogEntryListModel::TimeTextRole).toString(),
                                              Qt::ElideRight, width));
    // A thin divider under every row but the last.
    if (index.row() + 1 < index.model()->rowCount()) {
        painter->setPen(QPen(AppTheme::withAlpha(theme.colors.outlineVariant, 0.5), 1));
        painter->drawLine(option.rect.left() + marginX, option.rect.bottom(), option.rect.right() - marginX,
                          option.rect.bottom());
    }
    painter->restore();
}

} // namespace velkor
