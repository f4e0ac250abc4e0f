#include "vault/HostCardContent.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ElidedLabel.h"
#include "app/GlyphIcon.h"
#include "app/IconButton.h"
#include "vault/CardMenu.h"
#include "vault/HostOrder.h"
#include "vault/HostTagStrip.h"

namespace velkor {

HostCardContent::HostCardContent(std::function<void(const VaultHost&, const QString& action)> onAction,
                                 QWidget* parent)
    : QWidget(parent)
{
    m_os = new GlyphIcon(AppIcons::hostIcon, 24, {}, this);
    m_title = new ElidedLabel({}, 1, this);
    m_title->setToolTipIsText(true);
    m_address = new ElidedLabel({}, 1, this);
    m_address->setToolTipIsText(true);
    m_address->setTone(ElidedLabel::Tone::Muted);
    QFont small = m_address->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_address->setFont(small);
    m_tags = new HostTagStrip(this);
    m_menu = makeCardMenuButton(this, QStringLiteral("Host actions"),
                                {{QStringLiteral("Edit"), QStringLiteral("edit")},
                                 {QStringLiteral("Duplicate"), QStringLiteral("duplicate")},
                                 {QStringLiteral("Delete"), QStringLiteral("delete")}},
                                [this, onAction = std::move(onAction)](const QString& value) { onAction(m_host, value); });

    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    lines->addStretch(1);
    lines->addWidget(m_title);
    lines->addWidget(m_address);
    lines->addWidget(m_tags);
    lines->addStretch(1);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(m_os, 0, Qt::AlignVCenter);
    row->addLayout(lines, 1);
    row->addWidget(m_menu, 0, Qt::AlignVCenter);
}

void HostCardContent::bind(const VaultHost& host)
{
    m_host = host;
    m_os->setIcon(hostOsIcon(host.os()));
    m_title->setText(host.title());
    m_address->setText(hostAddressLine(host));
    m_tags->setVisible(!host.tags().isEmpty());
    m_tags->setTags(host.tags());
}

} // namespace velkor
