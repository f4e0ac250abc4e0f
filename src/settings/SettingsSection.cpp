/*
 * Stacks a title over the given content and paints the card behind them. The theme is looked up at
 * each paint, so a repaint is enough to show changed colours.
 */
#include "settings/SettingsSection.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "widgets/theme/AppTheme.h"

namespace velkor {

SettingsSection::SettingsSection(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), m_content(content)
{
    setObjectName(QStringLiteral("settingsSection"));
    m_title = new QLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    QFont font = m_title->font();
    font.setWeight(QFont::DemiBold);
    font.setPointSizeF(font.pointSizeF() * 1.05);
    m_title->setFont(font);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 14);
    layout->setSpacing(8);
    layout->addWidget(m_title);
    // Null content leaves a card with a title only; otherwise the card becomes the content's
    // parent and so deletes it.
    if (content) {
        content->setParent(this);
        layout->addWidget(content);
    }
}

void SettingsSection::paintEvent(QPaintEvent*)
{
    const AppTheme theme = AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A theme without a valid container colour falls back to the plain surface colour.
    const QColor fill = theme.colors.surfaceContainerHigh.isValid() ? theme.colors.surfaceContainerHigh
                                                                    : theme.colors.surface;
    painter.setPen(QPen(AppTheme::withAlpha(theme.colors.outlineVariant, 0.65), 1));
    painter.setBrush(fill);
    // The half-pixel inset centres the 1 px outline on whole pixels and keeps it inside the
    // widget: a width of 100 is drawn from 0.5 to 99.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}

} // namespace velkor
