#pragma once

#include <stdexcept>

#include <gtest/gtest.h>

#include <optional>

#include <QApplication>
#include <QDateTime>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "native/NativeLib.h"
#include "platform/terminal/Terminal.h"
#include "sessions/WorkspaceEnvironment.h"
#include "sessions/WorkspaceSession.h"
#include "support/TestSupport.h"
#include "widgets/ConfirmDialog.h"

namespace velkor::test {

struct RecordedLog
{
    bool error = false;
    LogKind kind = LogKind::SystemMaintenance;
    QString message;
};

inline QCoro::Task<void> runDetachedForTest(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "a spawned task threw: " << e.what();
    } catch (...) {
        ADD_FAILURE() << "a spawned task threw";
    }
}

// The home state's side of the workspace, kept in plain fields the tests read and set.
class WorkspaceTestEnvironment final : public WorkspaceEnvironment
{
public:
    explicit WorkspaceTestEnvironment(NativeLib& lib) : m_lib(lib) {}

    NativeApi& nativeApi() override { return apiOverride ? *apiOverride : m_lib.api(); }
    bool nativeAvailable() const override { return m_lib.isInitialised(); }
    bool isMounted() const override { return mounted; }
    QString nextId() override
    {
        return QString::number(QDateTime::currentMSecsSinceEpoch() * 1000) + QLatin1Char('-') +
               QString::number(m_sequence++);
    }
    void logInfo(LogKind kind, const QString& message) override { logs.append({false, kind, message}); }
    void logError(LogKind kind, const QString& message) override { logs.append({true, kind, message}); }
    QList<SshKey> sshKeys() const override { return keys; }
    QList<VaultHost> vaultHosts() const override { return hosts; }
    QMap<QString, QString> knownHosts() const override { return known; }
    int maxConcurrentTransfers() const override { return transferConcurrency; }
    QCoro::Task<void> saveKnownHosts(QMap<QString, QString> map) override
    {
        known = map;
        ++knownHostsSaves;
        co_return;
    }
    QCoro::Task<std::optional<QString>> openStoredSecret(QString stored) override
    {
        if (stored.startsWith(QLatin1String("velkor-enc-v1|"))) {
            ++secretsOpened;
            co_return secrets.contains(stored) ? std::optional(secrets.value(stored)) : std::nullopt;
        }
        co_return stored;
    }
    QCoro::Task<std::optional<TunnelGateBlock>> appTunnelBlock(VaultHost) override
    {
        if (tunnelCheckThrows)
            throw std::runtime_error("the policy could not be read");
        if (!tunnelBlock)
            co_return std::nullopt;
        co_return TunnelGateBlock{*tunnelBlock, tunnelBlockReason};
    }
    QString externalEditorPath() const override { return editorPath; }
    void showWorkspace() override { ++workspaceShown; }
    QWidget* dialogParent() override { return &window; }
    void spawn(QCoro::Task<void> task) override
    {
        // Dropped on purpose: runDetachedForTest fails the test with whatever escapes the task.
        static_cast<void>(runDetachedForTest(std::move(task)));
    }
    void captureTerminalInput(const QString& sessionId, const QString& text) override
    {
        typed[sessionId] += text;
    }

    bool hasLog(const QString& message) const
    {
        for (const RecordedLog& log : logs) {
            if (log.message == message)
                return true;
        }
        return false;
    }

    bool mounted = true;
    QList<RecordedLog> logs;
    QList<SshKey> keys;
    QList<VaultHost> hosts;
    QMap<QString, QString> known;
    int transferConcurrency = 4;
    int knownHostsSaves = 0;
    QMap<QString, QString> secrets; // encrypted value -> clear text
    int secretsOpened = 0;          // sealed values asked to open
    std::optional<QString> tunnelBlock;
    QString tunnelBlockReason = QStringLiteral("requireButNotConnected");
    bool tunnelCheckThrows = false;
    QString editorPath;
    int workspaceShown = 0;
    // What each session's terminal sent, by session id.
    QMap<QString, QString> typed;
    // Answers the native calls in place of the library when set.
    NativeApi* apiOverride = nullptr;
    QWidget window;

private:
    NativeLib& m_lib;
    int m_sequence = 0;
};

// The whole text of a terminal: scrollback and screen.
inline QString terminalText(const Terminal& terminal)
{
    const std::int64_t last = terminal.screenTopLine() + terminal.rows() - 1;
    return terminal.text({terminal.firstLine(), 0}, {last, terminal.columns() - 1});
}

// The open confirmation dialog (the host-key prompt), if any.
inline ConfirmDialog* openConfirmDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<ConfirmDialog*>(w); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Waits for the host-key prompt and clicks one of its buttons as a user would; returns what it
// showed (title, texts, then the action button's text in brackets), empty when none came.
inline QString answerHostKeyPrompt(bool trust)
{
    ConfirmDialog* dialog = nullptr;
    if (!waitUntil([&] { return (dialog = openConfirmDialog()) != nullptr; }, 10000))
        return {};
    QString shown = dialog->windowTitle();
    // Fixed-width lines are shown between backquotes; the default button is named last.
    const QString fixedFamily = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        const bool fixed = QFontInfo(label->font()).family() == fixedFamily && !label->wordWrap();
        shown +=
            QLatin1Char('\n') + (fixed ? QLatin1Char('`') + label->text() + QLatin1Char('`') : label->text());
    }
    shown += QStringLiteral("\n[") + dialog->actionButton()->text() + QLatin1Char(']');
    if (dialog->cancelButton()->isDefault())
        shown += QStringLiteral(" default Cancel");
    QTest::mouseClick(trust ? dialog->actionButton() : dialog->cancelButton(), Qt::LeftButton);
    return shown;
}

// Asks the remote pty for its size until it names the terminal's own (the layout may still be
// settling, e.g. when the statistics bar appears): typed into the view as a user would.
inline bool ptyFollowsTerminal(const Terminal& terminal, QWidget* view)
{
    for (int round = 0; round < 5; ++round) {
        const QString marker = QStringLiteral("size-%1").arg(round);
        QTest::keyClicks(view, QStringLiteral("echo %1 $(stty size)").arg(marker));
        QTest::keyClick(view, Qt::Key_Return);
        if (!waitUntil([&] { return terminalText(terminal).contains(QLatin1Char('\n') + marker); }, 10000))
            return false;
        const QString expected =
            QStringLiteral("\n%1 %2 %3").arg(marker).arg(terminal.rows()).arg(terminal.columns());
        if (terminalText(terminal).contains(expected))
            return true;
        QTest::qWait(200);
    }
    return false;
}

} // namespace velkor::test
