#pragma once

#include <QFrame>
#include <QHash>
#include <QList>

#include "files/TransferBatch.h"
#include "files/TransferEvent.h"

class QLabel;
class QListView;
class QStackedWidget;
class QTabBar;

namespace velkor {

class TransferListModel;

// The transfers of the session shown: running, completed and failed ones on three tabs. Each
// upload of several files and each download is one row with its count and progress, at the top;
// below, the uploaded files, newest key first. A view only; it has no actions.
class TransfersPanel final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransfersPanel)

public:
    static constexpr int panelHeight = 220;

    explicit TransfersPanel(QWidget* parent = nullptr);
    // Groups and sorts the whole list.
    void setTransfers(const QList<TransferEvent>& transfers);
    // The list of `source` (a number that names one session's list), where `changes` holds the
    // positions of the entries in the order they were added or replaced: only what changed since
    // the last call for the same source is looked at, so a long list costs nothing per report.
    void showTransfers(quint64 source, const QList<TransferEvent>& transfers,
                       const QList<qsizetype>& changes);
    // The rows of whole uploads and downloads, each on the tab of its state.
    void showBatches(const QList<TransferBatch>& batches);
    // How often the lists changed (tests count the redraws a batch causes).
    int updateCount() const { return m_updates; }

    QTabBar* tabs() const { return m_tabs; }
    // The rows of a tab (0 running, 1 completed, 2 failed) as "name|percent|status".
    QStringList shownRows(int tab) const;
    // The text a tab shows when it is empty, or an empty text when it lists rows.
    QString emptyText(int tab) const;

private:
    void showPages();

    QTabBar* m_tabs;
    QStackedWidget* m_pages;
    QList<TransferListModel*> m_models;
    QList<QListView*> m_lists;
    QList<QLabel*> m_empty;
    QHash<QString, int> m_tabOf; // key -> the tab that shows it
    quint64 m_source = 0;
    qsizetype m_seen = 0; // changes taken in
    int m_updates = 0;
};

} // namespace velkor
