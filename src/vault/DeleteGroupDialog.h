#pragma once

#include <optional>

#include <QList>
#include <qcorotask.h>

#include "core/model/HostGroup.h"
#include "core/model/VaultHost.h"
#include "vault/VaultDialog.h"

class QPushButton;

namespace velkor {

// What to do with the hosts of a group that is deleted.
enum class DeleteGroupHostsDecision
{
    KeepHosts,
    DeleteHosts,
};

// "Delete group?": with hosts in the group it offers "Keep hosts" and "Delete hosts", without any
// just "Delete". "Cancel" and dismissal give no answer.
class DeleteGroupDialog final : public VaultDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeleteGroupDialog)

public:
    DeleteGroupDialog(QWidget* parent, const HostGroup& group, qsizetype hostCount);

    const std::optional<DeleteGroupHostsDecision>& answer() const { return m_answer; }
    QPushButton* keepButton() const { return m_keep; } // none without hosts
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* cancelButton() const { return m_cancel; }

    static QString messageFor(const QString& groupName, qsizetype hostCount);

private:
    void answerWith(DeleteGroupHostsDecision decision);

    QPushButton* m_cancel = nullptr;
    QPushButton* m_keep = nullptr;
    QPushButton* m_delete = nullptr;
    std::optional<DeleteGroupHostsDecision> m_answer;
};

// Counts the group's hosts and asks.
QCoro::Task<std::optional<DeleteGroupHostsDecision>> askDeleteGroupDecision(QWidget* context, HostGroup group,
                                                                            QList<VaultHost> hosts);

} // namespace velkor
