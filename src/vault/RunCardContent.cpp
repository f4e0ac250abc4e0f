/*
 * Lays out a runnable card and sends both of its controls through one callback: the run button as
 * "run", a menu entry as its own value. The deriving class supplies the callback and knows which
 * item the card stands for.
 */
#include "vault/RunCardContent.h"

#include <QHBoxLayout>

#include "vault/PageParts.h"
#include "widgets/AppIcons.h"
#include "widgets/ElidedLabel.h"
#include "widgets/GlyphIcon.h"
#include "widgets/IconButton.h"

namespace velkor {

RunCardContent::RunCardContent(const AppIcon& icon, bool withDetail, const QString& menuToolTip,
                               const QList<CardMenuEntry>& menuEntries,
                               std::function<void(const QString&)> onAction)
    : m_onAction(std::move(onAction))
{
    m_name = pageParts::makeCardName(this);
    if (withDetail)
        m_detail = pageParts::makeCardDetail(this);
    m_run = new IconButton(AppIcons::runIcon, QStringLiteral("Run in active session"), this);
    connect(m_run, &QToolButton::clicked, this, [this] { m_onAction(QStringLiteral("run")); });
    m_menu = makeCardMenuButton(this, menuToolTip, menuEntries,
                                [this](const QString& value) { m_onAction(value); });
    // m_detail stays null without a detail line and must not reach the layout, hence the two
    // separate lists.
    QHBoxLayout* row = withDetail ? pageParts::makeCardRow(this, new GlyphIcon(icon, 24), {m_name, m_detail})
                                  : pageParts::makeCardRow(this, new GlyphIcon(icon, 24), {m_name});
    row->addWidget(m_run, 0, Qt::AlignVCenter);
    row->addWidget(m_menu, 0, Qt::AlignVCenter);
}

void RunCardContent::setCanRun(bool canRun)
{
    m_run->setEnabled(canRun);
    const QString tip =
        canRun ? QStringLiteral("Run in active session") : QStringLiteral("Open a session to run");
    m_run->setToolTip(tip);
    // The button has only an icon, so its accessible name changes with the tooltip to give screen
    // readers the same reason.
    m_run->setAccessibleName(tip);
}

} // namespace velkor
