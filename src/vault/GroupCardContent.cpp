#include "vault/GroupCardContent.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ElidedLabel.h"
#include "app/GlyphIcon.h"
#include "app/IconButton.h"
#include "app/theme/AppTheme.h"
#include "vault/CardMenu.h"

namespace velkor {

GroupCardContent::GroupCardContent(std::function<void(const HostGroup&, const QString& action)> onAction,
                                   QWidget* parent)
    : QWidget(parent)
{
    m_icon = new GlyphIcon(AppIcons::groupIcon, 24, {}, this);
    m_name = new ElidedLabel({}, 1, this);
    m_name->setToolTipIsText(true);
    m_count = new ElidedLabel({}, 1, this);
    m_count->setToolTipIsText(true);
    m_count->setTone(ElidedLabel::Tone::Muted);
    QFont small = m_count->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_count->setFont(small);
    m_menu = makeCardMenuButton(this, QStringLiteral("Group actions"),
                                {{QStringLiteral("Edit"), QStringLiteral("edit")},
                                 {QStringLiteral("Delete"), QStringLiteral("delete")}},
                                [this, onAction = std::move(onAction)](const QString& value) { onAction(m_group, value); });

    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    lines->addStretch(1);
    lines->addWidget(m_name);
    lines->addWidget(m_count);
    lines->addStretch(1);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addLayout(lines, 1);
    row->addWidget(m_menu, 0, Qt::AlignVCenter);
}

void GroupCardContent::bind(const HostGroup& group, int hostCount, bool selected)
{
    m_group = group;
    m_selected = selected;
    m_name->setText(group.name());
    // No singular form: "1 Hosts".
    m_count->setText(QString::number(hostCount) + QStringLiteral(" Hosts"));
    m_icon->setColor(selected ? GlyphIcon::ColorOf([](const AppTheme& t) { return t.colors.primary; })
                              : GlyphIcon::ColorOf());
}

} // namespace velkor
