#pragma once

#include <optional>

#include <QFrame>

class QAction;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTreeView;

namespace velkor {

class IconButton;
class PaneBody;
class RemoteEntryModel;
struct FileBrowserState;
struct RemoteEntry;

// The view of one remote folder: select-all box, "Up", the path box and "Refresh" above the rows;
// with a selection the toolbar names how many are selected. It keeps no state of its own.
class RemoteFilePane final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemoteFilePane)

public:
    explicit RemoteFilePane(QWidget* parent = nullptr);

    void showState(const FileBrowserState& state);
    // While a large upload runs, "New" and the path prompt are gone, and "Up", "Refresh",
    // "Upload", folder rows and the rows' actions do nothing; "Download selected" and "Delete
    // selected" still work. "Delete selected" is offered where the protocol can delete (FTP).
    void setTransferState(bool busy, bool canDelete);
    bool busy() const { return m_busy; }
    QPushButton* uploadButton() const { return m_upload; }
    QPushButton* newButton() const { return m_new; }
    QPushButton* downloadSelectedButton() const { return m_downloadSelected; }
    QPushButton* deleteSelectedButton() const { return m_deleteSelected; }
    QTreeView* list() const { return m_list; }
    RemoteEntryModel* model() const { return m_model; }
    PaneBody* body() const { return m_body; }
    QPushButton* pathBox() const { return m_path; }
    QLabel* selectedCount() const { return m_count; }
    QCheckBox* selectAllBox() const { return m_all; }
    // Narrow places (the side panel beside a terminal): the toolbar's action buttons show their
    // icons only, their names as tooltips. Without it the names give way to icons by themselves
    // when the pane is too narrow for them.
    void setCompact(bool compact);
    // Offers the row action "Edit" of files.
    void setEditEnabled(bool enabled) { m_editEnabled = enabled; }

Q_SIGNALS:
    void toggled(const QString& path);
    // From the select-all box: true when it was unchecked, false when mixed, none when checked.
    void selectAll(std::optional<bool> value);
    void upRequested();
    void enterPathRequested();
    void refreshRequested();
    void openFolderRequested(const QString& name);
    void propertiesRequested(const RemoteEntry& entry);
    void editRequested(const RemoteEntry& entry);
    void uploadRequested();
    void newFileRequested();
    void newFolderRequested();
    void downloadRequested(const RemoteEntry& entry);
    void deleteRequested(const RemoteEntry& entry);
    void downloadSelectedRequested();
    void deleteSelectedRequested();

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showMenu(const QPoint& at);
    void applyCompact(bool compact);
    void tintIcons();
    // Names while the toolbar has room for them, icons otherwise.
    void fitNames();
    // Path mode or selection mode, and what the busy state withholds.
    void showToolbar();

    QCheckBox* m_all;
    IconButton* m_up;
    QPushButton* m_path;
    QLabel* m_count;
    IconButton* m_refresh;
    QPushButton* m_upload;
    QPushButton* m_new;
    QPushButton* m_downloadSelected;
    QPushButton* m_deleteSelected;
    QWidget* m_selectionSpace;
    QWidget* m_countGap;
    bool m_busy = false;
    bool m_canDelete = false;
    bool m_selecting = false;
    QTreeView* m_list;
    RemoteEntryModel* m_model;
    PaneBody* m_body;
    bool m_editEnabled = false;
    QHBoxLayout* m_toolbar = nullptr;
    QAction* m_newFolder = nullptr;
    QAction* m_newFile = nullptr;
    bool m_compactAlways = false;
    bool m_compact = false;
};

} // namespace velkor
