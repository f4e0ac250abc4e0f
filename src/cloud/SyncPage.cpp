/*
 * Draws the stored sync state beside the current host and key lists, and runs a sync when the
 * button is pressed. Stored status, new lists and the progress of a run go into member fields
 * first, and one redraw turns those fields into labels and rows. The work is done in coroutines
 * that may outlive the page, so they copy what they need before waiting and check a guarded
 * pointer before they touch the page again. After a run the status is read back from the store.
 */
#include "cloud/SyncPage.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/GuardedRun.h"
#include "core/UnhandledError.h"
#include "widgets/AppCard.h"
#include "widgets/ConfirmDialog.h"
#include "widgets/PlainText.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

namespace {

QLabel* textLabel(const QString& text, QWidget* parent, TextRole role = TextRole::Body)
{
    auto* label = new QLabel(visibleText(text), parent);
    // Names and details can come from other devices; plain text format keeps the label from
    // reading them as rich text.
    label->setTextFormat(Qt::PlainText);
    setTextRole(label, role);
    return label;
}

QLabel* heading(const QString& text, QWidget* parent, double scale)
{
    // No text role: the role's style would set the font back.
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(true);
    label->setFont(font);
    return label;
}

// An id without an entry gives nullopt, which its row shows as "Not synced".
std::optional<SyncItemStatus> statusOf(const SyncStatusMap& map, const QString& id)
{
    for (const auto& [key, status] : map) {
        if (key == id)
            return status;
    }
    return std::nullopt;
}

} // namespace

SyncPage::SyncPage(Hooks hooks, SyncStatusStore status, QWidget* parent)
    : QWidget(parent), m_hooks(std::move(hooks)), m_status(status)
{
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);

    auto* top = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->addWidget(heading(QStringLiteral("Sync"), content, 1.6));
    m_lastSync = textLabel(QString(), content, TextRole::Muted);
    titles->addWidget(m_lastSync);
    top->addLayout(titles, 1);
    m_syncButton = new QPushButton(QStringLiteral("Sync now"), content);
    setButtonKind(m_syncButton, ButtonKind::Filled);
    connect(m_syncButton, &QPushButton::clicked, this, [this] { spawn(syncNow()); });
    top->addWidget(m_syncButton, 0, Qt::AlignTop);
    column->addLayout(top);
    column->addSpacing(12);
    m_error = textLabel(QString(), content, TextRole::Error);
    m_error->setWordWrap(true);
    column->addWidget(m_error);
    m_conflicts = textLabel(QString(), content);
    m_conflicts->setObjectName(QStringLiteral("syncConflicts"));
    m_conflicts->setWordWrap(true);
    column->addWidget(m_conflicts);
    column->addSpacing(16);
    column->addWidget(heading(QStringLiteral("Hosts"), content, 1.15));
    column->addSpacing(8);
    m_hostList = new QVBoxLayout;
    column->addLayout(m_hostList);
    column->addSpacing(16);
    column->addWidget(heading(QStringLiteral("SSH keys"), content, 1.15));
    column->addSpacing(8);
    m_keyList = new QVBoxLayout;
    column->addLayout(m_keyList);
    column->addStretch(1);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    // The first redraw needs all the widgets above and shows the empty state; the stored status
    // follows when its reads are done.
    render();
    spawn(reloadStatus());
}

// The reason is a phrase that continues "to connect": title "web" and reason "over Telnet, which
// is not encrypted" give: Another device changed host "web" to connect over Telnet, which is not
// encrypted.
QString SyncPage::securityQuestion(const HeldChange<VaultHost>& held)
{
    return QStringLiteral("Another device changed host \"") + held.title + QStringLiteral("\" to connect ") +
           held.reason +
           QStringLiteral(
               ". Take this change here?\n\nCancel keeps this device's settings and syncs them back.");
}

QString SyncPage::formatTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

void SyncPage::setItems(QList<VaultHost> hosts, QList<SshKey> keys)
{
    m_hosts = std::move(hosts);
    m_keys = std::move(keys);
    render();
}

QCoro::Task<void> SyncPage::reloadStatus()
{
    const QPointer<SyncPage> self(this);
    const SyncStatusStore store = m_status;
    // All five values are read into locals before a field changes, so a redraw caused by setItems
    // between two reads does not mix old and new status. The store is a local copy because the
    // page may be destroyed during a wait.
    const std::optional<qint64> lastSync = valueOrRaise(co_await store.loadLastSyncAt());
    const std::optional<QString> lastError = valueOrRaise(co_await store.loadLastError());
    SyncStatusMap hosts = valueOrRaise(co_await store.loadHostStatus());
    SyncStatusMap keys = valueOrRaise(co_await store.loadKeyStatus());
    QStringList conflicts = valueOrRaise(co_await store.loadConflicts());
    if (!self)
        co_return;
    m_conflictNotices = std::move(conflicts);
    m_lastSyncAtMs = lastSync;
    m_lastError = lastError;
    m_hostStatus = std::move(hosts);
    m_keyStatus = std::move(keys);
    render();
}

QCoro::Task<void> SyncPage::syncNow()
{
    // The disabled button stops clicks only; this stops a direct call while a run is going.
    if (m_syncing)
        co_return;
    const QPointer<SyncPage> self(this);
    // The hooks and the store are used after waits, when the page and its members may be gone, so
    // the run works on copies. Logging and saving the error then still happen for a closed page.
    Hooks hooks = m_hooks;
    const SyncStatusStore store = m_status;
    hooks.onLog(LogLevel::Info, QStringLiteral("Sync started."));
    m_syncing = true;
    // Hides the previous error for the length of the run; the stored one is not touched here and
    // comes back through reloadStatus if it is still there.
    m_lastError.reset();
    render();
    // Asked over the page; a page that has gone answers no.
    SyncApproval approve = [self](const HeldChange<VaultHost>& held) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        QCoro::Task<bool> asking =
            confirmAction(self, QStringLiteral("Less secure settings from another device"),
                          securityQuestion(held), QStringLiteral("Take the change"), ConfirmLook{{}, true});
        co_return co_await std::move(asking);
    };
    QCoro::Task<Result<SyncCounts>> running = hooks.run(std::move(approve));
    const Result<SyncCounts> counts = co_await std::move(running);
    if (counts) {
        hooks.onLog(LogLevel::Info,
                    QStringLiteral("Sync completed (pushed: %1 hosts, %2 keys; pulled: %3 hosts, %4 keys).")
                        .arg(counts->pushedHosts)
                        .arg(counts->pushedKeys)
                        .arg(counts->pulledHosts)
                        .arg(counts->pulledKeys));
        for (const QString& problem : counts->problems)
            hooks.onLog(LogLevel::Error, problem);
        // Notices already logged above as problems are not logged a second time. A failed read
        // gives an empty list here; reloadStatus reads the same list again and raises that error.
        const Result<QStringList> notices = co_await store.loadConflicts();
        for (const QString& notice : notices.valueOr(QStringList())) {
            if (!counts->problems.contains(notice))
                hooks.onLog(LogLevel::Info, notice);
        }
    } else {
        const QString text = counts.error().message;
        const Result<void> saved = co_await store.saveLastError(text);
        hooks.onLog(LogLevel::Error, QStringLiteral("Sync failed: ") + text);
        if (counts.error().kind == ErrorKind::Auth) {
            hooks.onLog(LogLevel::Info, QStringLiteral("Sync requires sign-in (session expired)."));
            QCoro::Task<void> expiring = hooks.onSessionExpired();
            co_await std::move(expiring);
        }
        // The failed save is raised only after the run's own error is logged and an expired
        // session is handled, so a store failure hides neither. The syncing flag is cleared first,
        // or the button would stay disabled and later calls would return at the guard.
        if (!saved) {
            if (self) {
                self->m_syncing = false;
                self->render();
            }
            raiseUnhandled(saved.error());
        }
    }
    if (!self)
        co_return;
    // The button comes back before the status is read again, so a slow or failing read does not
    // keep it disabled.
    m_syncing = false;
    render();
    QCoro::Task<void> reloading = reloadStatus();
    co_await std::move(reloading);
}

void SyncPage::fillList(QVBoxLayout* list,
                        const QList<std::tuple<QString, QString, std::optional<SyncItemStatus>>>& rows)
{
    // Taking an item out of a layout deletes neither the item nor its widget, so both are deleted
    // here; otherwise the old card would stay visible under the new one.
    while (QLayoutItem* item = list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (rows.isEmpty()) {
        list->addWidget(textLabel(QStringLiteral("Nothing here yet."), this, TextRole::Muted));
        return;
    }
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(6);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const auto& [title, detail, status] = rows.at(i);
        // The divider goes before each row but the first, so three rows get two lines.
        if (i > 0) {
            auto* line = new QFrame(body);
            line->setFrameShape(QFrame::HLine);
            line->setObjectName(QStringLiteral("syncDivider"));
            column->addWidget(line);
        }
        QLabel* titleLabel = textLabel(title, body);
        titleLabel->setObjectName(QStringLiteral("syncRowTitle"));
        column->addWidget(titleLabel);
        // A status entry without a time reads the same as no entry.
        const QString synced = status && status->lastSyncedAtMs
                                   ? QStringLiteral("Synced: ") + formatTime(*status->lastSyncedAtMs)
                                   : QStringLiteral("Not synced");
        // The detail is remote data on one line; the synced time goes on the next.
        QLabel* sub = textLabel(QString(), body, TextRole::Muted);
        sub->setText(visibleText(detail) + QLatin1Char('\n') + synced);
        sub->setObjectName(QStringLiteral("syncRowDetail"));
        column->addWidget(sub);
    }
    list->addWidget(new AppCard(body));
}

// Needs nothing but the member fields, so it may be called after any change to them. Both lists
// are deleted and built again on each call, so no pointer to a row may be kept across a redraw.
void SyncPage::render()
{
    m_lastSync->setText(QStringLiteral("Last sync: ") +
                        (m_lastSyncAtMs ? formatTime(*m_lastSyncAtMs) : QStringLiteral("Never")));
    // An error of only spaces counts as none, which avoids an empty red line.
    const bool hasError = m_lastError && !m_lastError->trimmed().isEmpty();
    m_error->setText(hasError ? visibleText(*m_lastError) : QString());
    m_error->setVisible(hasError);
    m_conflicts->setText(visibleMultilineText(m_conflictNotices.join(QLatin1Char('\n'))));
    m_conflicts->setVisible(!m_conflictNotices.isEmpty());
    m_syncButton->setText(m_syncing ? QStringLiteral("Syncing…") : QStringLiteral("Sync now"));
    m_syncButton->setEnabled(!m_syncing);
    // Status is matched to items by id at each redraw, so setItems and reloadStatus may finish in
    // either order.
    QList<std::tuple<QString, QString, std::optional<SyncItemStatus>>> hostRows, keyRows;
    for (const VaultHost& h : std::as_const(m_hosts))
        hostRows.append({h.title(), h.username() + QLatin1Char('@') + hostPortText(h.host(), h.port()),
                         statusOf(m_hostStatus, h.id())});
    for (const SshKey& k : std::as_const(m_keys))
        keyRows.append({k.name(),
                        k.publicKeyOpenSsh().isEmpty() ? QStringLiteral("No public key cached")
                                                       : QStringLiteral("Public key cached"),
                        statusOf(m_keyStatus, k.id())});
    fillList(m_hostList, hostRows);
    fillList(m_keyList, keyRows);
}

// Rows are found by the object names that fillList gives them, and the empty-list line by its
// exact wording; a change to either there must be made here too.
QStringList SyncPage::rowTexts() const
{
    QStringList texts;
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label->objectName() == QStringLiteral("syncRowTitle") ||
            label->objectName() == QStringLiteral("syncRowDetail") ||
            label->text() == QStringLiteral("Nothing here yet."))
            texts.append(label->text());
    }
    return texts;
}

} // namespace velkor
