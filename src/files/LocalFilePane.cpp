/*
 * Builds the view of a local folder and keeps the folder logic out of it. Clicks, row activation
 * and the context menu leave as signals, and new content comes back through showState, which
 * updates the rows, the path box and the visible page together. The list sits inside the body
 * widget, which decides whether the rows, a message or the busy bar can be seen.
 */
#include "files/LocalFilePane.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>

#include "files/FileBrowserState.h"
#include "files/LocalEntryModel.h"
#include "files/PaneBody.h"
#include "widgets/IconButton.h"
#include "widgets/PlainText.h"

namespace velkor {

// m_body is given m_list, so the list must be declared, and thereby created, before it. The
// widgets start without a parent and get one when they are added to a layout or to the body; the
// model joins no layout and so takes the pane as its parent here.
LocalFilePane::LocalFilePane(QWidget* parent)
    : QFrame(parent), m_up(new IconButton(AppIcons::expandLessIcon, QStringLiteral("Up"))),
      m_path(new QPushButton), m_refresh(new IconButton(AppIcons::syncIcon, QStringLiteral("Refresh"))),
      m_list(new QTreeView), m_model(new LocalEntryModel(this)), m_body(new PaneBody(m_list))
{
    setObjectName(QStringLiteral("localFilePane"));
    setFrameShape(QFrame::StyledPanel);
    m_path->setFlat(true);
    m_path->setStyleSheet(QStringLiteral("text-align: left; padding: 4px 8px;"));
    // Ignoring the text's own width keeps a long path from forcing the pane wider; the stretch in
    // the toolbar gives the button its room.
    m_path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(8, 6, 8, 6);
    toolbar->setSpacing(4);
    toolbar->addWidget(m_up);
    toolbar->addWidget(m_path, 1);
    toolbar->addWidget(m_refresh);

    m_list->setModel(m_model);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(toolbar);
    column->addWidget(divider);
    column->addWidget(m_body, 1);

    connect(m_up, &QToolButton::clicked, this, &LocalFilePane::upRequested);
    connect(m_path, &QPushButton::clicked, this, &LocalFilePane::browseRequested);
    connect(m_refresh, &QToolButton::clicked, this, &LocalFilePane::refreshRequested);
    // Activating a file row does nothing; folders alone can be entered.
    connect(m_list, &QTreeView::activated, this, [this](const QModelIndex& index) {
        if (index.isValid() && m_model->entryAt(index.row()).isDir)
            Q_EMIT openRequested(m_model->entryAt(index.row()).path);
    });
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setDragEnabled(true);
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    connect(m_list, &QWidget::customContextMenuRequested, this, &LocalFilePane::showMenu);
}

void LocalFilePane::showMenu(const QPoint& at)
{
    const QModelIndex index = m_list->indexAt(at);
    if (!index.isValid())
        return;
    // The path is copied before the menu opens, because exec() runs its own event loop, in which
    // showState may replace the rows and leave the index stale.
    const QString path = m_model->entryAt(index.row()).path;
    QMenu menu(this);
    QAction* transfer = menu.addAction(AppIcons::icon(AppIcons::uploadIcon, palette().color(QPalette::Text)),
                                       QStringLiteral("Transfer"));
    transfer->setEnabled(!m_busy);
    // The busy flag is asked again since it may have changed while the menu was open. The position
    // is in the viewport's coordinates, not the tree's, hence the mapping through the viewport.
    if (menu.exec(m_list->viewport()->mapToGlobal(at)) == transfer && !m_busy)
        Q_EMIT transferRequested(path);
}

void LocalFilePane::showState(const FileBrowserState& state)
{
    m_model->setEntries(state.localEntries);
    const QString path =
        visibleText(state.localPath.trimmed().isEmpty() ? QStringLiteral(".") : state.localPath);
    // The 16 are the 8 px of padding on both sides: a 300 px button leaves 284 for the text. A
    // button 50 px wide would leave 34, which is raised to 40.
    m_path->setText(
        m_path->fontMetrics().elidedText(path, Qt::ElideMiddle, std::max(40, m_path->width() - 16)));
    // The button's text may be shortened, so the uncut one is kept as a property.
    m_path->setProperty("fullPath", path);
    m_body->show(state.localLoading, state.localError, !state.localEntries.isEmpty());
}

} // namespace velkor
