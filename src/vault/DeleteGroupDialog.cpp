/*
 * Asks what should happen to a group's hosts when the group is deleted. The coroutine at the end
 * counts the hosts whose group id matches and builds the dialog with that number, which decides
 * both the message and the buttons. The answering buttons go through answerWith, while "Cancel"
 * rejects and leaves the answer empty.
 */
#include "vault/DeleteGroupDialog.h"

#include <algorithm>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velkor {

DeleteGroupDialog::DeleteGroupDialog(QWidget* parent, const HostGroup& group, qsizetype hostCount)
    : VaultDialog(parent, QStringLiteral("Delete group?"), 440)
{
    setObjectName(QStringLiteral("deleteGroupDialog"));
    auto* message = new QLabel(messageFor(group.name(), hostCount));
    // Plain text, so markup characters in a group name are shown as typed.
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    contentLayout()->addWidget(message);

    m_cancel = addAction(QStringLiteral("Cancel"), ButtonKind::Text);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Without hosts m_keep stays null, so callers of keepButton() have to allow for that.
    if (hostCount > 0) {
        m_keep = addAction(QStringLiteral("Keep hosts"), ButtonKind::Text);
        m_delete = addAction(QStringLiteral("Delete hosts"), ButtonKind::Filled);
        connect(m_keep, &QPushButton::clicked, this,
                [this] { answerWith(DeleteGroupHostsDecision::KeepHosts); });
    } else {
        m_delete = addAction(QStringLiteral("Delete"), ButtonKind::Filled);
    }
    // Shared by both variants: for an empty group DeleteHosts simply confirms the deletion.
    connect(m_delete, &QPushButton::clicked, this,
            [this] { answerWith(DeleteGroupHostsDecision::DeleteHosts); });
}

QString DeleteGroupDialog::messageFor(const QString& groupName, qsizetype hostCount)
{
    if (hostCount <= 0)
        return QStringLiteral("Delete \"") + groupName + QStringLiteral("\"?");
    return QStringLiteral("\"") + groupName + QStringLiteral("\" contains ") + QString::number(hostCount) +
           QStringLiteral(" host") + (hostCount == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(". What would you like to do with them?");
}

void DeleteGroupDialog::answerWith(DeleteGroupHostsDecision decision)
{
    // Stored before accept(), whose signals may lead straight to code that reads the answer.
    m_answer = decision;
    accept();
}

QCoro::Task<std::optional<DeleteGroupHostsDecision>> askDeleteGroupDecision(QWidget* context, HostGroup group,
                                                                            QList<VaultHost> hosts)
{
    // The group and the list are value parameters, so the coroutine holds its own copies while it
    // is suspended.
    const qsizetype count = std::count_if(
        hosts.begin(), hosts.end(), [&group](const VaultHost& host) { return host.groupId() == group.id(); });
    // Made outside the co_await: GCC 12 destroys temporaries of a conditional inside one twice.
    auto* dialog = new DeleteGroupDialog(context ? context->window() : nullptr, group, count);
    co_return co_await askDialog(dialog);
}

} // namespace velkor
