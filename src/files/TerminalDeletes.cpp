#include "files/TerminalDeletes.h"

#include <QMap>
#include <QPointer>
#include <qcorotimer.h>

#include "files/RemoteCommands.h"
#include "files/RemotePaths.h"
#include "files/TransferContext.h"
#include "sessions/WorkspaceEnvironment.h"
#include "widgets/PlainText.h"

namespace velkor {

namespace {

// How long the listing is asked whether the entries went, and the pause between its tries.
constexpr int terminalDeleteWaitMs = 250;
constexpr int terminalConfirmTries = 20;

} // namespace

QCoro::Task<QSet<QString>> TerminalDeletes::typeDeletes(QList<RemoteEntry> entries, int gapMs)
{
    const QPointer<TransferContext> self(&m_ctx);
    // A name that cannot be typed safely is refused alone; the others of the group still go.
    QList<RemoteEntry> typed;
    for (const RemoteEntry& e : entries) {
        Result<QStringList> one = sshDeleteCommandLines({e});
        if (one) {
            typed.append(e);
            continue;
        }
        m_ctx.site().transferEnvironment().logError(
            LogKind::SshError, QStringLiteral("SSH delete refused for ") + visibleText(e.path) +
                                   QStringLiteral(": ") + one.error().message);
        m_ctx.say(one.error().message, true);
    }
    if (typed.isEmpty())
        co_return QSet<QString>{};
    Result<QStringList> lines = sshDeleteCommandLines(typed);
    if (!lines)
        co_return QSet<QString>{};
    for (const QString& line : *lines) {
        m_ctx.site().typeIntoTerminal(line.toUtf8());
        co_await QCoro::sleepFor(std::chrono::milliseconds(gapMs));
        if (!self || !m_ctx.alive())
            co_return QSet<QString>{};
    }
    // The terminal tells nothing back: an entry counts as deleted once the server's listing of its
    // folder no longer holds it. The shell may take a moment, so the listing is asked again a few
    // times while something is still there.
    QSet<QString> gone;
    for (int attempt = 0; attempt < terminalConfirmTries; ++attempt) {
        QMap<QString, QList<RemoteEntry>> byFolder;
        for (const RemoteEntry& e : typed) {
            if (!gone.contains(e.path))
                byFolder[remoteParentPath(e.path)].append(e);
        }
        if (byFolder.isEmpty())
            break;
        for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
            QString why;
            QCoro::Task<std::optional<RemoteFolderNames>> listing = m_ctx.listNames(it.key(), &why);
            const std::optional<RemoteFolderNames> names = co_await std::move(listing);
            if (!self || !m_ctx.alive())
                co_return gone;
            if (!names)
                continue; // not confirmed either way
            for (const RemoteEntry& e : it.value()) {
                if (!names->files.contains(e.name) && !names->folders.contains(e.name))
                    gone.insert(e.path);
            }
        }
        if (gone.size() == typed.size())
            break;
        co_await QCoro::sleepFor(std::chrono::milliseconds(terminalDeleteWaitMs));
        if (!self || !m_ctx.alive())
            co_return gone;
    }
    co_return gone;
}

QCoro::Task<void> TerminalDeletes::deleteInTerminal(RemoteEntry entry)
{
    const QPointer<TransferContext> self(&m_ctx);
    QCoro::Task<QSet<QString>> typing = typeDeletes({entry}, terminalDeleteWaitMs);
    const QSet<QString> gone = co_await std::move(typing);
    if (!self || !m_ctx.alive())
        co_return;
    if (gone.contains(entry.path)) {
        m_ctx.site().transferState().remoteSelection.remove(entry.path);
        m_ctx.site().transferStateChanged();
    } else if (!hasControlCharacter(entry.path) && entry.path.startsWith(QLatin1Char('/'))) {
        m_ctx.site().transferEnvironment().logError(LogKind::SshError, QStringLiteral("SSH delete failed: ") +
                                                                           visibleText(entry.path));
        m_ctx.say(QStringLiteral("Delete failed: ") + visibleText(entry.name) +
                      QStringLiteral(" is still on the server."),
                  true);
    }
    QCoro::Task<void> step = m_ctx.refresh(QStringLiteral("Delete completed, but listing refresh failed."));
    co_await std::move(step);
}

} // namespace velkor
