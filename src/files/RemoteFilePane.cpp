/*
 * Builds the remote half of the file browser and turns clicks into signals; it carries out no file
 * operation itself. State comes in through showState (entries, selection, path, loading, error)
 * and setTransferState (busy, delete allowed). Both end up in showToolbar, which picks path or
 * selection mode from m_selecting, m_busy and m_canDelete and then lets fitNames choose between
 * text and icon buttons. Selection changes go out as signals and show here only when showState is
 * called with the new state.
 */
#include "files/RemoteFilePane.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>

#include "files/FileBrowserState.h"
#include "files/PaneBody.h"
#include "files/RemoteEntryModel.h"
#include "widgets/IconButton.h"
#include "widgets/PlainText.h"

namespace velkor {

namespace {

// Only a path that is empty or all blanks becomes "."; any other keeps its blanks, since they may
// be part of a name.
QString shownPath(const QString& path)
{
    return path.trimmed().isEmpty() ? QStringLiteral(".") : path;
}

} // namespace

// The widgets are made without a parent and get one when their layout is added to `column`, which
// belongs to this pane. The signals are connected after the widgets they read exist, and the first
// toolbar state is set last.
RemoteFilePane::RemoteFilePane(QWidget* parent)
    : QFrame(parent), m_all(new QCheckBox),
      m_up(new IconButton(AppIcons::expandLessIcon, QStringLiteral("Up"))), m_path(new QPushButton),
      m_count(new QLabel), m_refresh(new IconButton(AppIcons::syncIcon, QStringLiteral("Refresh"))),
      m_upload(new QPushButton(QStringLiteral("Upload"))), m_new(new QPushButton(QStringLiteral("New"))),
      m_downloadSelected(new QPushButton(QStringLiteral("Download selected"))),
      m_deleteSelected(new QPushButton(QStringLiteral("Delete selected"))), m_selectionSpace(new QWidget),
      m_countGap(new QWidget), m_list(new QTreeView), m_model(new RemoteEntryModel(this)),
      m_body(new PaneBody(m_list))
{
    setObjectName(QStringLiteral("remoteFilePane"));
    setFrameShape(QFrame::StyledPanel);
    // Needed to show a partial selection; it also makes a click step through three states, which
    // the click handler below corrects.
    m_all->setTristate(true);
    m_path->setFlat(true);
    m_path->setStyleSheet(QStringLiteral("text-align: left; padding: 4px 8px;"));
    // With an ignored width the path's text does not count in the toolbar's minimum size, so a
    // long path cannot force fitNames into icon buttons.
    m_path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_count->setTextFormat(Qt::PlainText);

    auto* toolbar = new QHBoxLayout;
    // Kept because fitNames asks this layout for its minimum width.
    m_toolbar = toolbar;
    toolbar->setContentsMargins(8, 6, 8, 6);
    toolbar->setSpacing(4);
    toolbar->addWidget(m_all);
    toolbar->addSpacing(6);
    toolbar->addWidget(m_up);
    toolbar->addWidget(m_path, 1);
    auto* newMenu = new QMenu(m_new);
    m_newFolder = newMenu->addAction(QStringLiteral("New folder"));
    connect(m_newFolder, &QAction::triggered, this, &RemoteFilePane::newFolderRequested);
    m_newFile = newMenu->addAction(QStringLiteral("New file"));
    connect(m_newFile, &QAction::triggered, this, &RemoteFilePane::newFileRequested);
    m_new->setMenu(newMenu);
    // Comes after both menu actions are made, since it sets their icons too.
    tintIcons();
    toolbar->addWidget(m_new);
    toolbar->addWidget(m_upload);
    // Selection mode: its actions first, then free space, the count and a gap before "Refresh".
    toolbar->addWidget(m_downloadSelected);
    toolbar->addWidget(m_deleteSelected);
    m_selectionSpace->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // Takes the stretch that the path box has in the other mode, so "Refresh" stays at the right
    // edge in both.
    toolbar->addWidget(m_selectionSpace, 1);
    toolbar->addWidget(m_count);
    // A widget rather than layout spacing, so that showToolbar can hide it together with the
    // count.
    m_countGap->setFixedWidth(10);
    toolbar->addWidget(m_countGap);
    toolbar->addWidget(m_refresh);

    m_list->setModel(m_model);
    m_list->setRootIsDecorated(false);
    // Lets the view measure one row instead of each of them, which matters in folders with
    // thousands of entries.
    m_list->setUniformRowHeights(true);
    m_list->setAlternatingRowColors(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // Otherwise the size column, being last, would take spare width meant for the name.
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(RemoteEntryModel::NameColumn, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(RemoteEntryModel::ModifiedColumn, QHeaderView::ResizeToContents);
    m_list->header()->setSectionResizeMode(RemoteEntryModel::SizeColumn, QHeaderView::ResizeToContents);
    m_list->setFrameShape(QFrame::NoFrame);
    // The boxes drawn in the theme's text colour, so they show on dark themes too.
    const auto boxStyle = [](const char* widget) -> QString {
        const QString w = QString::fromLatin1(widget);
        return w +
               QStringLiteral("::indicator { width: 14px; height: 14px; border: 1px solid palette(text); "
                              "border-radius: 3px; } ") +
               w +
               QStringLiteral(
                   "::indicator:checked { background: palette(link); border-color: palette(link); } ") +
               w + QStringLiteral("::indicator:indeterminate { background: palette(mid); }");
    };
    m_list->setStyleSheet(boxStyle("QTreeView"));
    m_all->setStyleSheet(boxStyle("QCheckBox"));

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(toolbar);
    column->addWidget(divider);
    column->addWidget(m_body, 1);

    m_model->setOnToggle([this](const QString& path) { Q_EMIT toggled(path); });
    // clicked arrives after Qt has already moved the box on: a click on an unchecked box leaves it
    // partially checked. The state must therefore come from the "shownState" property that
    // showState wrote, not from checkState().
    connect(m_all, &QCheckBox::clicked, this, [this] {
        // The box's state before the click decides: unchecked selects everything, and a mixed or
        // checked box clears the selection, so a full one never traps the user in selection mode.
        const Qt::CheckState was = m_all->property("shownState").value<Qt::CheckState>();
        Q_EMIT selectAll(was == Qt::Unchecked);
        // The box shows the selection as it is now (showState has run when the selection changed).
        m_all->setCheckState(m_all->property("shownState").value<Qt::CheckState>());
    });
    // Each control checks the busy state as it was last shown.
    connect(m_up, &QToolButton::clicked, this, [this] {
        if (!m_busy)
            Q_EMIT upRequested();
    });
    connect(m_path, &QPushButton::clicked, this, [this] {
        if (!m_busy)
            Q_EMIT enterPathRequested();
    });
    connect(m_refresh, &QToolButton::clicked, this, [this] {
        if (!m_busy)
            Q_EMIT refreshRequested();
    });
    // Activating a file does nothing. A folder is announced by its name, not its path, so the
    // receiver has to join it to the current folder.
    connect(m_list, &QTreeView::activated, this, [this](const QModelIndex& index) {
        if (!index.isValid() || m_busy)
            return;
        const RemoteEntry& entry = m_model->entryAt(index.row());
        if (entry.isDir)
            Q_EMIT openFolderRequested(entry.name);
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, &RemoteFilePane::showMenu);
    connect(m_upload, &QPushButton::clicked, this, [this] {
        if (!m_busy)
            Q_EMIT uploadRequested();
    });
    connect(m_downloadSelected, &QPushButton::clicked, this, &RemoteFilePane::downloadSelectedRequested);
    connect(m_deleteSelected, &QPushButton::clicked, this, &RemoteFilePane::deleteSelectedRequested);
    // Starts idle and without delete. This runs showToolbar and fitNames, so the toolbar and its
    // buttons must be complete by now.
    setTransferState(false, false);
}

// True pins the icon buttons, as fitNames then returns at once. False restores the texts, but
// fitNames may still go back to icons if the pane is too narrow.
void RemoteFilePane::setCompact(bool compact)
{
    m_compactAlways = compact;
    applyCompact(compact);
    fitNames();
}

// The button icons are made for one colour, so they have to be made again when the palette
// changes.
void RemoteFilePane::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        tintIcons();
}

void RemoteFilePane::tintIcons()
{
    // In the text colour of the pane's own palette: the theme's, or the card's it sits on.
    const QColor ink = palette().color(QPalette::Text);
    m_upload->setIcon(AppIcons::icon(AppIcons::uploadIcon, ink));
    m_new->setIcon(AppIcons::icon(AppIcons::addIcon, ink));
    m_downloadSelected->setIcon(AppIcons::icon(AppIcons::downloadIcon, ink));
    m_deleteSelected->setIcon(AppIcons::icon(AppIcons::deleteIcon, ink));
    m_newFolder->setIcon(AppIcons::icon(AppIcons::newFolderIcon, ink));
    m_newFile->setIcon(AppIcons::icon(AppIcons::newFileIcon, ink));
}

void RemoteFilePane::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    fitNames();
}

// Chooses text or icon buttons by the space there is. Hidden widgets do not count in the layout's
// minimum, so the answer differs between path and selection mode, and showToolbar calls this after
// changing visibility.
void RemoteFilePane::fitNames()
{
    if (m_compactAlways)
        return;
    // The texts go back first so that the full width is what gets measured; otherwise a compact
    // toolbar would always seem to fit. If the texts need 520 pixels, a pane of 480 turns compact
    // and one of 560 shows them again.
    if (m_compact)
        applyCompact(false);
    if (m_toolbar->minimumSize().width() > width())
        applyCompact(true);
}

void RemoteFilePane::applyCompact(bool compact)
{
    m_compact = compact;
    const std::pair<QPushButton*, QString> buttons[] = {
        {m_upload, QStringLiteral("Upload")},
        {m_new, QStringLiteral("New")},
        {m_downloadSelected, QStringLiteral("Download selected")},
        {m_deleteSelected, QStringLiteral("Delete selected")}};
    for (const auto& [button, name] : buttons) {
        button->setText(compact ? QString() : name);
        // Without its text the button is named by its tooltip; the accessible name is set in both
        // forms, so screen readers notice no difference.
        button->setToolTip(compact ? name : QString());
        button->setAccessibleName(name);
        // The theme's text buttons are wide; an icon needs little more than itself.
        if (compact)
            button->setFixedWidth(button == m_new ? 46 : 34);
        else {
            // setFixedWidth sets both the minimum and the maximum, so both must be released or the
            // button would stay at icon width.
            button->setMinimumWidth(0);
            button->setMaximumWidth(QWIDGETSIZE_MAX);
        }
    }
    // Room for three digits keeps the compact toolbar from shifting as the count goes from 9 to 10
    // or 99 to 100.
    m_count->setMinimumWidth(
        compact ? m_count->fontMetrics().horizontalAdvance(QStringLiteral("000 selected")) : 0);
}

// The flags are stored as well as shown: the click handlers and showMenu read them later.
void RemoteFilePane::setTransferState(bool busy, bool canDelete)
{
    m_busy = busy;
    m_canDelete = canDelete;
    showToolbar();
}

void RemoteFilePane::showToolbar()
{
    // Path mode shows "Up", the path box, "New" and "Upload"; selection mode the count and the
    // selection's actions in their place.
    m_up->setVisible(!m_selecting);
    m_path->setVisible(!m_selecting);
    // While busy "New" disappears, whereas "Upload" stays in place greyed out.
    m_new->setVisible(!m_selecting && !m_busy);
    m_upload->setVisible(!m_selecting);
    m_upload->setEnabled(!m_busy);
    m_count->setVisible(m_selecting);
    m_selectionSpace->setVisible(m_selecting);
    m_countGap->setVisible(m_selecting);
    m_downloadSelected->setVisible(m_selecting);
    m_deleteSelected->setVisible(m_selecting && m_canDelete);
    m_path->setToolTip(m_busy ? QString() : QStringLiteral("Click to enter a path"));
    fitNames();
}

// Brings the whole pane in line with `state`. It may be called again with an unchanged state,
// since the model then skips its reset.
void RemoteFilePane::showState(const FileBrowserState& state)
{
    const QList<RemoteEntry>& entries = state.remoteEntries;
    const QSet<QString>& selection = state.remoteSelection;
    m_model->setEntries(entries, selection);

    qsizetype chosen = 0;
    for (const RemoteEntry& e : entries)
        chosen += selection.contains(e.path) ? 1 : 0;
    // With five entries, none chosen gives unchecked, two partially checked and five checked. An
    // empty folder counts as unchecked, so a click there asks to select all.
    const Qt::CheckState box = entries.isEmpty() || chosen == 0 ? Qt::Unchecked
                               : chosen == entries.size()       ? Qt::Checked
                                                                : Qt::PartiallyChecked;
    // The property is the record the click handler relies on, so it must change together with the
    // box. setCheckState does not emit clicked, so no selectAll comes from here.
    m_all->setProperty("shownState", QVariant::fromValue(box));
    m_all->setCheckState(box);

    // Selection mode is not switched by hand: it begins with the first selected path and ends when
    // the selection is empty.
    m_selecting = !selection.isEmpty();
    showToolbar();
    m_count->setText(QString::number(selection.size()) + QStringLiteral(" selected"));
    const QString path = visibleText(shownPath(state.remotePath));
    // The 16 pixels are the left and right padding of 8 from the style sheet: a button 300 wide
    // leaves 284 for text. The floor of 40 covers a button that has little or no width yet.
    m_path->setText(
        m_path->fontMetrics().elidedText(path, Qt::ElideMiddle, std::max(40, m_path->width() - 16)));
    // The button's text may be shortened, so the full path is kept beside it.
    m_path->setProperty("fullPath", path);

    m_body->show(state.remoteLoading, state.remoteError, !entries.isEmpty());
}

void RemoteFilePane::showMenu(const QPoint& at)
{
    const QModelIndex index = m_list->indexAt(at);
    if (!index.isValid())
        return;
    // A copy, because exec below runs its own event loop: showState may replace the model's
    // entries while the menu is open, and a reference would dangle.
    const RemoteEntry entry = m_model->entryAt(index.row());
    QMenu menu(this);
    // Both stay null for a folder, which offers neither action.
    QAction* download = nullptr;
    QAction* edit = nullptr;
    if (!entry.isDir) {
        download = menu.addAction(AppIcons::icon(AppIcons::downloadIcon, palette().color(QPalette::Text)),
                                  QStringLiteral("Download"));
        download->setEnabled(!m_busy);
        edit = menu.addAction(AppIcons::icon(AppIcons::editIcon, palette().color(QPalette::Text)),
                              QStringLiteral("Edit"));
        edit->setEnabled(m_editEnabled && !m_busy);
    }
    // Not offered where the session cannot delete (SFTP).
    QAction* remove =
        m_canDelete ? menu.addAction(AppIcons::icon(AppIcons::deleteIcon, palette().color(QPalette::Text)),
                                     QStringLiteral("Delete"))
                    : nullptr;
    if (remove)
        remove->setEnabled(!m_busy);
    QAction* properties =
        menu.addAction(AppIcons::icon(AppIcons::propertiesIcon, palette().color(QPalette::Text)),
                       QStringLiteral("Properties"));
    QAction* chosen = menu.exec(m_list->viewport()->mapToGlobal(at));
    // Properties needs no idle session and its action is always made. The others may be null, as
    // is `chosen` when the menu is dismissed, so the null check keeps a dismissal from matching a
    // missing action. Busy is tested again because a transfer may have begun while the menu was
    // open.
    if (chosen == properties)
        Q_EMIT propertiesRequested(entry);
    else if (chosen && chosen == edit && !m_busy)
        Q_EMIT editRequested(entry);
    else if (chosen && chosen == download && !m_busy)
        Q_EMIT downloadRequested(entry);
    else if (chosen && chosen == remove && !m_busy)
        Q_EMIT deleteRequested(entry);
}

} // namespace velkor
