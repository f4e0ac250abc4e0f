/*
 * Stacks a header button over a content widget and opens or closes the content when the header is
 * clicked. The constructor, the clicks and outside callers all go through setExpanded, which keeps
 * the flag, the content's visibility and the header's icon in step.
 */
#include "vault/CollapsibleSection.h"

#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/AppIcons.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {

CollapsibleSection::CollapsibleSection(const QString& title, QWidget* parent) : QWidget(parent)
{
    m_header = new QToolButton(this);
    m_header->setText(title);
    m_header->setAccessibleName(title);
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setAutoRaise(true);
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_header->setStyleSheet(
        QStringLiteral("QToolButton { border: none; padding: 6px 0; text-align: left; }"));

    m_content = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(10);
    m_content->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_header);
    layout->addWidget(m_content);

    connect(m_header, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
    // The flag is already false, so this sets the collapsed icon without emitting expandedChanged.
    setExpanded(false);
}

void CollapsibleSection::setExpanded(bool expanded)
{
    // Compared before the flag is overwritten. A repeated call still refreshes the icon but emits
    // nothing, and the signal comes last, so receivers find the new state in place.
    const bool changed = expanded != m_expanded;
    m_expanded = expanded;
    m_content->setVisible(expanded);
    m_header->setIcon(AppIcons::icon(expanded ? AppIcons::expandLessIcon : AppIcons::expandMoreIcon,
                                     AppTheme::of(this).iconColor()));
    if (changed)
        Q_EMIT expandedChanged(expanded);
}

} // namespace velkor
