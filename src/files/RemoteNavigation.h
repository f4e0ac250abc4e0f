#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <qcorotask.h>

#include "files/RemoteEntry.h"

class QObject;

namespace velkor {

class TransferSite;
struct FileBrowserState;

// The remote folder steps that the SFTP/FTP browser and the SSH file panel share: opening a
// folder, going up, a typed path, and the selection. They work on the site's state, list through
// its refresh and report through its change hook; a step stops once `owner` (the site) is gone.
class RemoteNavigation final
{
public:
    RemoteNavigation(QObject& owner, TransferSite& site, std::function<void(const QString&)> notice);
    RemoteNavigation(const RemoteNavigation&) = delete;
    RemoteNavigation& operator=(const RemoteNavigation&) = delete;

    QCoro::Task<void> openFolder(QString name);
    QCoro::Task<void> up();
    // A typed path: listed, and taken back (with a notice of why) when it shows an error.
    QCoro::Task<void> goToPath(QString answer);
    // Lists the folder shown again.
    QCoro::Task<void> refresh();

    void toggleSelected(const QString& path);
    // No value leaves the selection as it is.
    void setAllSelected(std::optional<bool> value);
    void clearSelections();

private:
    QObject& m_owner;
    TransferSite& m_site;
    std::function<void(const QString&)> m_notice;
};

// The listed entries that are selected, in listing order.
QList<RemoteEntry> selectedRemoteEntries(const FileBrowserState& state);

} // namespace velkor
