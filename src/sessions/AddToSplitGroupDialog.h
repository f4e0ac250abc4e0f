#pragma once

#include <memory>
#include <optional>

#include <QDialog>
#include <QList>
#include <qcorotask.h>

#include "core/model/VaultHost.h"
#include "sessions/SplitGroupChoice.h"
#include "sessions/WorkspaceSession.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace velkor {

// "Add to split group": a search over the open sessions and the vault hosts it is given; a tap on
// a row closes it with that session or host, "Cancel" with no answer.
class AddToSplitGroupDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddToSplitGroupDialog)

public:
    using SessionPtr = std::shared_ptr<WorkspaceSession>;

    AddToSplitGroupDialog(QList<SessionPtr> sessions, QList<VaultHost> hosts, QWidget* parent = nullptr);

    const std::optional<SplitGroupChoice>& choice() const { return m_choice; }
    QLineEdit* searchField() const { return m_search; }
    QPushButton* cancelButton() const { return m_cancel; }
    // What the list shows now: the rows and the headings, top to bottom.
    QList<QAbstractButton*> sessionRows() const { return m_sessionRows; }
    QList<QAbstractButton*> hostRows() const { return m_hostRows; }
    QLabel* sessionsHeading() const { return m_sessionsHeading; }
    QLabel* noHostsLabel() const { return m_noHosts; }

    // Title, user name, host and port joined by blanks, lower-cased, hold the trimmed,
    // lower-cased query; an empty query matches everything.
    static bool matchesSearch(const VaultHost& host, const QString& query);

private:
    void rebuild();
    void choose(SplitGroupChoice choice);

    QList<SessionPtr> m_sessions;
    QList<VaultHost> m_hosts;
    std::optional<SplitGroupChoice> m_choice;
    QLineEdit* m_search;
    QPushButton* m_cancel;
    QWidget* m_list;
    QVBoxLayout* m_listLayout;
    QList<QAbstractButton*> m_sessionRows;
    QList<QAbstractButton*> m_hostRows;
    QLabel* m_sessionsHeading = nullptr;
    QLabel* m_noHosts = nullptr;
};

// Opens the dialog over parent and waits for its answer (none: cancelled, dismissed or gone with
// its parent).
QCoro::Task<std::optional<SplitGroupChoice>>
showAddToSplitGroupDialog(QWidget* parent, QList<std::shared_ptr<WorkspaceSession>> sessions,
                          QList<VaultHost> hosts);

} // namespace velkor
