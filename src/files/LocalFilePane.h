#pragma once

#include <QFrame>

class QPushButton;
class QTreeView;

namespace velkor {

class IconButton;
class LocalEntryModel;
class PaneBody;
struct FileBrowserState;

// The view of one local folder: "Up", the path box (which opens the folder picker) and "Refresh"
// above the rows; opening a folder row enters it.
class LocalFilePane final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalFilePane)

public:
    explicit LocalFilePane(QWidget* parent = nullptr);

    void showState(const FileBrowserState& state);
    // While a large upload runs "Transfer" does nothing.
    void setBusy(bool busy) { m_busy = busy; }
    QTreeView* list() const { return m_list; }
    LocalEntryModel* model() const { return m_model; }
    PaneBody* body() const { return m_body; }
    QPushButton* pathBox() const { return m_path; }

Q_SIGNALS:
    void upRequested();
    void browseRequested();
    void refreshRequested();
    void openRequested(const QString& path);
    // The row's "Transfer": upload it into the remote pane's folder.
    void transferRequested(const QString& path);

private:
    void showMenu(const QPoint& at);

    bool m_busy = false;
    IconButton* m_up;
    QPushButton* m_path;
    IconButton* m_refresh;
    QTreeView* m_list;
    LocalEntryModel* m_model;
    PaneBody* m_body;
};

} // namespace velkor
