/*
 * Shows one tunnel as a card row and hands clicks on its buttons to the callbacks given at
 * construction. The constructor builds the widgets once without any tunnel; bind then fills in the
 * texts and decides what is visible and enabled. The bound copy in m_tunnel is what the callbacks
 * receive, so bind has to come before a click can mean anything.
 */
#include "tunnel/AppTunnelTile.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "tunnel/TunnelConfigs.h"
#include "widgets/AppCard.h"
#include "widgets/PlainText.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

AppTunnelTile::AppTunnelTile(Actions actions, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("tunnelTile"));
    auto* content = new QWidget;
    m_name = new QLabel(content);
    // A name is free text; plain format keeps QLabel from reading markup in it as rich text.
    m_name->setTextFormat(Qt::PlainText);
    QFont nameFont = m_name->font();
    nameFont.setWeight(QFont::DemiBold);
    m_name->setFont(nameFont);
    m_subtitle = new QLabel(content);
    m_subtitle->setTextFormat(Qt::PlainText);
    setTextRole(m_subtitle, TextRole::Muted);
    m_active = new QLabel(QStringLiteral("Active"), content);
    m_active->setTextFormat(Qt::PlainText);
    m_edit = new QPushButton(QStringLiteral("Edit"), content);
    setButtonKind(m_edit, ButtonKind::Text);
    m_delete = new QPushButton(QStringLiteral("Delete"), content);
    setButtonKind(m_delete, ButtonKind::Text);
    m_connect = new QPushButton(QStringLiteral("Connect"), content);
    setButtonKind(m_connect, ButtonKind::Tonal);
    // The lambdas read m_tunnel at the click, so a tile that was bound again acts on the tunnel it
    // shows now. All three callbacks must be set, because calling an empty std::function throws.
    connect(m_edit, &QPushButton::clicked, this, [this] { m_actions.editTunnel(m_tunnel); });
    connect(m_delete, &QPushButton::clicked, this, [this] { m_actions.deleteTunnel(m_tunnel); });
    connect(m_connect, &QPushButton::clicked, this, [this] { m_actions.connectTunnel(m_tunnel); });

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_name);
    texts->addWidget(m_subtitle);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(12, 6, 8, 6);
    row->setSpacing(8);
    // The stretch of 1 gives the texts all spare width and keeps the buttons at the right edge.
    row->addLayout(texts, 1);
    row->addWidget(m_active, 0, Qt::AlignVCenter);
    row->addWidget(m_edit, 0, Qt::AlignVCenter);
    row->addWidget(m_delete, 0, Qt::AlignVCenter);
    row->addWidget(m_connect, 0, Qt::AlignVCenter);

    m_card = new AppCard(content, {}, std::nullopt, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_card);
}

void AppTunnelTile::bind(const VpnTunnel& tunnel, bool active, bool running)
{
    m_tunnel = tunnel;
    const bool locked = isLockedTunnelConfig(tunnel);
    m_name->setText(visibleText(tunnel.name()));
    m_subtitle->setText(locked ? QStringLiteral("Locked: the master key does not open this config")
                               : lastConnectedText(tunnel.lastConnectedAtMs()));
    // One reading of the service's status for the tile, the card and the top bar: "Active" only
    // while the selected tunnel runs. Once it failed or dropped it can be edited and connected
    // again; the card's "Disconnect" still releases it from the kill switch.
    const bool up = active && running;
    // For a selected tunnel that dropped, active is true and running false: the label hides, and
    // both buttons below are enabled unless the config is locked. Delete is not touched here, so a
    // locked config can still be removed.
    m_active->setVisible(up);
    m_edit->setEnabled(!up && !locked);
    m_connect->setEnabled(!locked && !up);
}

QString AppTunnelTile::lastConnectedText(qint64 lastConnectedAtMs)
{
    // New configs carry 0 here; negative times are treated the same way.
    if (lastConnectedAtMs <= 0)
        return QStringLiteral("Never connected");
    return QStringLiteral("Last connected: ") + QDateTime::fromMSecsSinceEpoch(lastConnectedAtMs)
                                                    .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace velkor
