#pragma once

#include <QFrame>
#include <QList>

#include "files/TransferEvent.h"

class QLabel;
class QListView;
class QStackedWidget;
class QTabBar;

namespace velkor {

class TransferListModel;

// The upload progress of the session shown: running, completed and failed transfers on three
// tabs, newest key first. A view only; it has no actions.
class TransfersPanel final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransfersPanel)

public:
    static constexpr int panelHeight = 220;

    explicit TransfersPanel(QWidget* parent = nullptr);
    void setTransfers(const QList<TransferEvent>& transfers);

    QTabBar* tabs() const { return m_tabs; }
    // The rows of a tab (0 running, 1 completed, 2 failed) as "name|percent|status".
    QStringList shownRows(int tab) const;
    // The text a tab shows when it is empty, or an empty text when it lists rows.
    QString emptyText(int tab) const;

private:
    QTabBar* m_tabs;
    QStackedWidget* m_pages;
    QList<TransferListModel*> m_models;
    QList<QListView*> m_lists;
    QList<QLabel*> m_empty;
};

} // namespace velkor
