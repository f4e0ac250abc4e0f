#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/HomePageState.h"
#include "app/RootApp.h"
#include "core/GuardedRun.h"
#include "core/ManualClock.h"
#include "core/storage/StorageKeys.h"
#include "platform/JsonPreferencesStore.h"
#include "sessions/AppWorld.h"
#include "settings/MasterKeyDialog.h"
#include "support/TestSupport.h"
#include "widgets/SnackBar.h"

namespace velkor {
namespace {

using test::await;
using test::waitUntil;

class KeychainPromptTest : public testing::Test
{
protected:
    void open()
    {
        // The keychain does not answer.
        world = std::make_unique<test::AppWorld>(dir.path(), clock);
        world->secureStore.setFailurePolicy([](auto, const QString&) { return true; });
        root = std::make_unique<RootApp>(world->dependencies());
        root->resize(1280, 800);
        root->start();
        root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
        ASSERT_TRUE(waitUntil([&] {
            return state().settingsSlice().restored() && state().vault().sshKeysState().loaded &&
                   state().vault().hostsState().loaded;
        }));
    }
    // As at the end of the run: the window goes, the preferences are written.
    void close()
    {
        root.reset();
        world->preferences.flushNow();
        world.reset();
    }
    HomePageState& state() const { return root->homeState(); }
    MasterKeyDialog* shownDialog() const
    {
        for (MasterKeyDialog* d : root->findChildren<MasterKeyDialog*>()) {
            if (d->isVisible())
                return d;
        }
        return nullptr;
    }
    QByteArray fileBytes() const
    {
        world->preferences.flushNow();
        QFile f(dir.filePath(JsonPreferencesStore::fileName()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList logLines(const QString& part) const
    {
        QStringList out;
        for (const LogEntry& e : world->log.logs()) {
            if (e.message().contains(part))
                out.append(e.message());
        }
        return out;
    }
    // Starts a save of one new SSH key; the result lands in saved.
    void startKeySave(const QString& id, const QString& pem)
    {
        saved.reset();
        state().vault().setSshKeys(state().vault().sshKeys() +
                                   QList<SshKey>{SshKey({.id = id, .name = id, .privateKeyPem = pem})});
        spawn([](HomePageState* s, std::optional<Result<void>>* out) -> QCoro::Task<void> {
            *out = co_await s->vault().saveSshKeys();
        }(&state(), &saved));
    }
    static void typeInto(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    QTemporaryDir dir;
    // Time stands still: the log is written only with the preferences at the end of a run.
    ManualClock clock;
    std::unique_ptr<test::AppWorld> world;
    std::unique_ptr<RootApp> root;
    std::optional<Result<void>> saved;
};

TEST_F(KeychainPromptTest, SaysSoOnceAsksForTheRunKeyAndOpensWithItAfterARestart)
{
    open();
    const SnackBar* notice = SnackBar::current(root.get());
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->message().contains(QStringLiteral("system keychain does not answer")));
    EXPECT_EQ(shownDialog(), nullptr) << "nothing is stored yet, so nothing is asked at start";

    startKeySave(QStringLiteral("k1"), QStringLiteral("PEM-SECRET-ONE"));
    ASSERT_TRUE(waitUntil([&] { return shownDialog() != nullptr; }));
    MasterKeyDialog* dialog = shownDialog();
    ASSERT_NE(dialog->confirmField(), nullptr);
    typeInto(dialog->keyField(), QStringLiteral("typed key"));
    typeInto(dialog->confirmField(), QStringLiteral("typed kye"));
    QTest::mouseClick(dialog->acceptButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog->errorLabel()->isVisible(); }));
    EXPECT_EQ(dialog->errorLabel()->text(), QStringLiteral("Master keys do not match."));
    EXPECT_FALSE(saved.has_value()) << "the save waits for the answer";
    typeInto(dialog->confirmField(), QStringLiteral("typed key"));
    QTest::keyClick(dialog->confirmField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
    ASSERT_TRUE(saved->ok()) << saved->error().message.toStdString();
    EXPECT_EQ(shownDialog(), nullptr);
    EXPECT_TRUE(state().settingsSlice().settings().hasMasterKey());

    // The next secret goes under the same key, with no question.
    startKeySave(QStringLiteral("k2"), QStringLiteral("PEM-SECRET-TWO"));
    ASSERT_TRUE(waitUntil([&] { return saved.has_value() || shownDialog(); }));
    EXPECT_EQ(shownDialog(), nullptr);
    ASSERT_TRUE(saved.has_value() && saved->ok());

    const QByteArray bytes = fileBytes();
    EXPECT_FALSE(bytes.contains("PEM-SECRET")) << "sealed on disk";
    EXPECT_FALSE(bytes.contains("typed key"));
    EXPECT_TRUE(bytes.contains("velkor-enc-v1|"));
    EXPECT_EQ(logLines(QStringLiteral("keychain does not answer")).size(), 1);
    EXPECT_FALSE(bytes.contains("crashes_v1")) << "a state of the machine, never a crash";
    close();

    // The next start: the stored secrets are sealed and no known key opens them, so it asks.
    open();
    ASSERT_TRUE(waitUntil([&] { return shownDialog() != nullptr; }));
    dialog = shownDialog();
    EXPECT_EQ(dialog->confirmField(), nullptr);
    EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("Skip"));
    EXPECT_NE(state().vault().sshKeys().value(0).privateKeyPem(), QStringLiteral("PEM-SECRET-ONE"));
    typeInto(dialog->keyField(), QStringLiteral("not the key"));
    QTest::keyClick(dialog->keyField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return dialog->errorLabel()->isVisible() && !dialog->isBusy(); }, 20000));
    EXPECT_TRUE(dialog->errorLabel()->text().startsWith(QStringLiteral("This master key does not open")));
    EXPECT_TRUE(dialog->isVisible()) << "a wrong key may be tried again";
    typeInto(dialog->keyField(), QStringLiteral("typed key"));
    QTest::keyClick(dialog->keyField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil(
        [&] {
            return state().vault().sshKeys().value(1).privateKeyPem() == QStringLiteral("PEM-SECRET-TWO");
        },
        20000));
    EXPECT_EQ(state().vault().sshKeys().value(0).privateKeyPem(), QStringLiteral("PEM-SECRET-ONE"));
    EXPECT_EQ(shownDialog(), nullptr);
    EXPECT_EQ(logLines(QStringLiteral("keychain does not answer")).size(), 1);
}

TEST_F(KeychainPromptTest, CancelRefusesTheSaveWritesNothingAndDoesNotAskAgain)
{
    open();
    startKeySave(QStringLiteral("k1"), QStringLiteral("PEM-SECRET"));
    ASSERT_TRUE(waitUntil([&] { return shownDialog() != nullptr; }));
    QTest::mouseClick(shownDialog()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
    ASSERT_FALSE(saved->ok());
    EXPECT_TRUE(saved->error().message.startsWith(QStringLiteral("Passwords and keys cannot be saved")));

    startKeySave(QStringLiteral("k2"), QStringLiteral("PEM-SECRET-TWO"));
    ASSERT_TRUE(waitUntil([&] { return saved.has_value() || shownDialog(); }));
    EXPECT_EQ(shownDialog(), nullptr);
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(saved->ok());
    EXPECT_FALSE(fileBytes().contains("PEM-SECRET"));
    EXPECT_FALSE(await(world->preferences.readText(keys::sshKeys())).value().has_value());
}

} // namespace
} // namespace velkor
