#pragma once

#include <functional>
#include <optional>

#include <QMap>
#include <QSet>
#include <QString>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/model/VaultHost.h"

class QObject;

namespace velkor {

class WorkspaceEnvironment;

// The credential text of the host's SSH and SFTP calls with the key trusted for this host (of
// these trusted keys, the one under its "host:port" id, if any). A key that the
// master key does not open is left out, so the password alone is tried; the user is told so once
// per key for the life of the app (lockedKeyNotice), not by every call.
QCoro::Task<std::optional<QString>> packBrowserAuth(WorkspaceEnvironment& env, VaultHost host,
                                                    QMap<QString, QString> knownHosts);
QString lockedKeyNotice();

// Asks the user whether to trust the server key named by a known-host failure, once per key at a
// time (`pending` holds the keys asked about, owned by `owner`); on yes stores it and gives the new
// trusted keys, else the text of why not. `owner` gone or `stillWanted` false answers no.
QCoro::Task<Result<QMap<QString, QString>>> confirmBrowserHostKey(WorkspaceEnvironment& env, QObject* owner,
                                                                  QSet<QString>* pending,
                                                                  std::function<bool()> stillWanted,
                                                                  QString errorText);

} // namespace velkor
