/*
 * Builds the widgets of a group card once and refills them in bind() for whichever group the card
 * shows. The copy of the group kept there is also what the menu passes on with a chosen action.
 */
#include "vault/GroupCardContent.h"

#include <QHBoxLayout>

#include "vault/CardMenu.h"
#include "vault/PageParts.h"
#include "widgets/ElidedLabel.h"
#include "widgets/GlyphIcon.h"
#include "widgets/IconButton.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {

GroupCardContent::GroupCardContent(std::function<void(const HostGroup&, const QString& action)> onAction,
                                   QWidget* parent)
    : QWidget(parent)
{
    m_icon = new GlyphIcon(AppIcons::groupIcon, 24, {}, this);
    m_name = pageParts::makeCardName(this);
    m_count = pageParts::makeCardDetail(this);
    m_count->setToolTipIsText(true);
    // The callback reads m_group when an entry is chosen, not when the menu is made, so a card
    // bound again acts on its current group.
    m_menu = makeCardMenuButton(
        this, QStringLiteral("Group actions"),
        {{QStringLiteral("Edit"), QStringLiteral("edit")},
         {QStringLiteral("Delete"), QStringLiteral("delete")}},
        [this, onAction = std::move(onAction)](const QString& value) { onAction(m_group, value); });
    pageParts::makeCardRow(this, m_icon, {m_name, m_count})->addWidget(m_menu, 0, Qt::AlignVCenter);
}

void GroupCardContent::bind(const HostGroup& group, int hostCount, bool selected)
{
    m_group = group;
    m_selected = selected;
    m_name->setText(group.name());
    // No singular form: "1 Hosts".
    m_count->setText(QString::number(hostCount) + QStringLiteral(" Hosts"));
    // The empty ColorOf matters too: it replaces the primary colour left by an earlier binding to
    // the selected group.
    m_icon->setColor(selected ? GlyphIcon::ColorOf([](const AppTheme& t) { return t.colors.primary; })
                              : GlyphIcon::ColorOf());
}

} // namespace velkor
