#pragma once

#include <functional>

#include <QString>
#include <qcorotask.h>

class QObject;

namespace velkor {

class SessionConnect;
class TransferSite;

// One listing of a site's remote folder through its connect step, as the file browser and the SSH
// side panel both list: the App Tunnel gate of file sessions (a refusal told as a notice), on a
// refusal the block's reason in the state and then `blocked`; otherwise `list` with the
// attempt's generation, setting whether it showed no error. True when the listing ran, is the one
// shown and is clean.
struct RemoteListingStep
{
    SessionConnect& connect;
    TransferSite& site;
    QObject* owner;
    std::function<void(const QString&)> notice;
    std::function<QCoro::Task<void>(quint64 generation, bool& clean)> list;
    std::function<void()> blocked = {};
};

QCoro::Task<bool> listThroughConnectStep(RemoteListingStep step);

} // namespace velkor
