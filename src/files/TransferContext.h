#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcorotask.h>

#include "core/Result.h"
#include "files/BrowserAuth.h"
#include "files/BrowserErrors.h"
#include "files/TransferBatch.h"
#include "files/TransferSite.h"
#include "files/UploadPlan.h"
#include "native/SshAuth.h"
#include "sessions/WorkspaceEnvironment.h"

namespace velkor {

class OneShot;

// What the uploads, downloads and deletes of one session share: the site they run in, whether the
// session still lives, the user's messages, the host-key retry of SFTP calls and the listing.
class TransferContext final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferContext)

public:
    TransferContext(TransferSite& site, QObject* parent);

    TransferSite& site() const { return m_site; }
    bool closed() const { return m_closed; }
    bool alive() const;
    // Nothing more starts; whoever waits on a stream that is cut now ends instead of waiting forever.
    void markClosed() { m_closed = true; }
    void cutWaits();
    QList<std::shared_ptr<OneShot>>& cutOnClose() { return m_cutOnClose; }

    QWidget* dialogParent() const;
    // The batch rows of the transfers panel; after a change, batchesChanged() tells the panel
    // (at most every 200 ms, the first at once, so thousands of files cost a few redraws).
    TransferBatches& batches() { return m_batches; }
    const TransferBatches& batches() const { return m_batches; }
    void batchesChanged();
    void say(const QString& message, bool error = false);
    void sayError(const Error& error, FileActivity activity);

    // The App Tunnel gate for the site's host: true when the connection may go ahead and the site
    // is still there once the gate has answered.
    QCoro::Task<bool> passTunnelGate();
    QCoro::Task<std::optional<RemoteFolderNames>> listNames(QString path, QString* why);
    QCoro::Task<void> refresh(QString failureMessage);

Q_SIGNALS:
    void changed();
    void notice(const QString& message, bool error);

private:
    TransferSite& m_site;
    QList<std::shared_ptr<OneShot>> m_cutOnClose;
    bool m_closed = false;
    TransferBatches m_batches;
    QElapsedTimer m_lastBatchRedraw;
    bool m_batchRedrawPending = false;
};

} // namespace velkor
