/*
 * Builds the widgets of a host card once and refills them in bind() each time the card gets a
 * host. The menu works on the host stored there, so display and actions change together.
 */
#include "vault/HostCardContent.h"

#include <QHBoxLayout>

#include "vault/CardMenu.h"
#include "vault/HostOrder.h"
#include "vault/HostTagStrip.h"
#include "vault/PageParts.h"
#include "widgets/ElidedLabel.h"
#include "widgets/GlyphIcon.h"
#include "widgets/IconButton.h"

namespace velkor {

HostCardContent::HostCardContent(std::function<void(const VaultHost&, const QString& action)> onAction,
                                 QWidget* parent)
    : QWidget(parent)
{
    m_os = new GlyphIcon(AppIcons::hostIcon, 24, {}, this);
    m_title = pageParts::makeCardName(this);
    m_address = pageParts::makeCardDetail(this);
    m_address->setToolTipIsText(true);
    m_tags = new HostTagStrip(this);
    // The second string of each pair is the action that onAction receives, along with the host
    // bound at the moment of the choice.
    m_menu = makeCardMenuButton(
        this, QStringLiteral("Host actions"),
        {{QStringLiteral("Edit"), QStringLiteral("edit")},
         {QStringLiteral("Duplicate"), QStringLiteral("duplicate")},
         {QStringLiteral("Delete"), QStringLiteral("delete")}},
        [this, onAction = std::move(onAction)](const QString& value) { onAction(m_host, value); });
    pageParts::makeCardRow(this, m_os, {m_title, m_address, m_tags})->addWidget(m_menu, 0, Qt::AlignVCenter);
}

void HostCardContent::bind(const VaultHost& host)
{
    m_host = host;
    m_os->setIcon(hostOsIcon(host.os()));
    m_title->setText(host.title());
    m_address->setText(hostAddressLine(host));
    // Hidden without tags, so the strip takes no room in the card's layout. The list is handed
    // over even when empty, because the card may have shown a tagged host before.
    m_tags->setVisible(!host.tags().isEmpty());
    m_tags->setTags(host.tags());
}

} // namespace velkor
