/*
 * Lists the trusted host keys as rows with an id, a fingerprint and a remove button, above a
 * "Clear all" button. setKnownHosts rebuilds the rows from the map it is given and keeps that map
 * as the base for edits. A remove click or a confirmed clearAll does not touch the list: it passes
 * a changed map to m_save, and the rows follow when setKnownHosts is called with the new map.
 */
#include "settings/TrustedHostKeysSection.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/GuardedRun.h"
#include "settings/SettingsControls.h"
#include "widgets/AppIcons.h"
#include "widgets/ConfirmDialog.h"
#include "widgets/IconButton.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {

TrustedHostKeysSection::TrustedHostKeysSection(Save save, QWidget* parent)
    : QWidget(parent), m_save(std::move(save))
{
    m_intro = plainLabel(QString(), this);
    m_rows = new QWidget(this);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(10);
    m_clearAll = settingsButton(QStringLiteral("Clear all"), ButtonKind::Outlined, this);
    connect(m_clearAll, &QPushButton::clicked, this, [this] { spawn(clearAll()); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(m_intro);
    layout->addWidget(m_rows);
    layout->addWidget(m_clearAll, 0, Qt::AlignLeft);
    setKnownHosts({});
}

void TrustedHostKeysSection::setKnownHosts(const QMap<QString, QString>& knownHosts)
{
    // The intro text is empty only before the first call, so the constructor's call with an empty
    // map gets past this test and sets up the empty view. After that an equal map changes nothing
    // and the rows stay as they are.
    if (knownHosts == m_knownHosts && !m_intro->text().isEmpty())
        return;
    m_knownHosts = knownHosts;
    // Later, not now: this may run inside the click of a row's own remove button.
    for (QWidget* row : m_rows->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        m_rowsLayout->removeWidget(row);
        row->hide();
        // deleteLater leaves the row alive until control is back in the event loop. Without a
        // parent it is no longer among the children of m_rows, so another call before then does
        // not find it again.
        row->setParent(nullptr);
        row->deleteLater();
    }
    m_removeButtons.clear();
    if (knownHosts.isEmpty()) {
        m_intro->setText(
            QStringLiteral("No trusted host keys yet. You will be prompted the first time you connect "
                           "to a new SSH/SFTP host."));
        m_rows->hide();
        m_clearAll->hide();
        return;
    }
    m_intro->setText(
        QStringLiteral("Trusted host keys are used to protect against man-in-the-middle attacks. "
                       "Remove an entry to be prompted again."));
    // QMap keeps its keys in ordinal order already.
    for (auto it = knownHosts.cbegin(); it != knownHosts.cend(); ++it) {
        auto* row = new QWidget(m_rows);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        QLabel* id = plainLabel(it.key(), row);
        QFont font = id->font();
        font.setWeight(QFont::Medium);
        id->setFont(font);
        QLabel* fingerprint = plainLabel(it.value(), row, TextRole::Muted);
        fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont small = fingerprint->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        fingerprint->setFont(small);
        // Two lines and 2 pixels at most: a line spacing of 15 gives a height of 32.
        fingerprint->setMaximumHeight(fingerprint->fontMetrics().lineSpacing() * 2 + 2);
        texts->addWidget(id);
        texts->addWidget(fingerprint);
        auto* remove = new QPushButton(row);
        setButtonKind(remove, ButtonKind::Icon);
        keepIconThemed(remove,
                       [](const AppTheme& now) { return AppIcons::duotoneIcon(AppIcons::deleteIcon, now); });
        remove->setToolTip(QStringLiteral("Remove"));
        remove->setAccessibleName(QStringLiteral("Remove"));
        // The click comes after the loop has ended, so the handler keeps its own copy of the key.
        // It removes that key from m_knownHosts as it is at the click.
        const QString key = it.key();
        connect(remove, &QPushButton::clicked, this, [this, key] {
            QMap<QString, QString> changed = m_knownHosts;
            changed.remove(key);
            if (m_save)
                m_save(changed);
        });
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addLayout(texts, 1);
        rowLayout->addWidget(remove, 0, Qt::AlignVCenter);
        m_rowsLayout->addWidget(row);
        m_removeButtons.append({key, remove});
    }
    m_rows->show();
    m_clearAll->show();
}

QStringList TrustedHostKeysSection::listedIds() const
{
    QStringList ids;
    for (const auto& [id, button] : m_removeButtons)
        ids.append(id);
    return ids;
}

QPushButton* TrustedHostKeysSection::removeButton(const QString& id) const
{
    for (const auto& [key, button] : m_removeButtons) {
        if (key == id)
            return button;
    }
    return nullptr;
}

QCoro::Task<void> TrustedHostKeysSection::clearAll()
{
    QString title = QStringLiteral("Clear all trusted host keys?");
    QString message = QStringLiteral("You will be prompted again the next time you connect to each host.");
    QString action = QStringLiteral("Clear");
    const bool yes = co_await confirmAction(this, std::move(title), std::move(message), std::move(action));
    // An empty map stands for no trusted keys. A declined dialog leaves everything as it was.
    if (yes && m_save)
        m_save({});
}

} // namespace velkor
