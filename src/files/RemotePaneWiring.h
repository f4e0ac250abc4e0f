#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>
#include <qcorotask.h>

class QWidget;

namespace velkor {

class FileTransfers;
class RemoteFilePane;
class RemoteNavigation;
struct FileBrowserState;

// What a remote pane's requests go to: the navigation and the transfers of the session it shows.
struct RemotePaneTarget
{
    RemoteNavigation* navigation = nullptr;
    FileTransfers* transfers = nullptr;
    const FileBrowserState* state = nullptr;
    // Where new files and folders go.
    QString folder;
};

// Connects the remote pane's selection, "Up", "Refresh", folder opening, properties and its
// rows' and selection's transfers to the session `target` names at the time (none while the
// view shows no session). Uploads, the typed path and editing differ per view and stay there.
void connectRemotePane(RemoteFilePane* pane, QWidget* view,
                       std::function<std::optional<RemotePaneTarget>()> target);

// Shows the transfers' notices in the snack bar of `view`, errors as errors.
void showTransferNotices(FileTransfers& transfers, QWidget* view);

// The "Upload" file picker; `chosen` gets the files picked, if any.
void pickUploadFiles(QWidget* view, std::function<void(const QStringList&)> chosen);

} // namespace velkor
