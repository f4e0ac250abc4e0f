#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <qcorosignal.h>

#include "VaultTestSupport.h"
#include "vault/DeleteGroupDialog.h"
#include "vault/FormField.h"
#include "vault/GenerateSshKeyDialog.h"
#include "vault/GroupNameDialog.h"
#include "vault/RevealableTextEdit.h"
#include "vault/RunEditorDialog.h"
#include "vault/SshKeyEditorDialog.h"
#include "widgets/SnackBar.h"

namespace velkor {
namespace {

using test::choose;
using test::click;
using test::typeInto;

QString errorOf(QWidget* control)
{
    for (QWidget* w = control; w; w = w->parentWidget()) {
        if (auto* field = qobject_cast<FormField*>(w))
            return field->error();
    }
    return {};
}

// Lets a test decide when a generation finishes, and with what.
class GenerationGate final : public QObject
{
    Q_OBJECT

public:
    struct Call
    {
        QString algorithm;
        quint32 bits;
        QString passphrase;
    };
    QList<Call> calls;
    Result<GeneratedSshKey> outcome = GeneratedSshKey{};

    SshKeyGenerator generator()
    {
        return [this](QString algorithm, quint32 bits,
                      QString passphrase) -> QCoro::Task<Result<GeneratedSshKey>> {
            calls.append({algorithm, bits, passphrase});
            co_await qCoro(this, &GenerationGate::released);
            co_return outcome;
        };
    }
    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();
};

struct KeyEditor
{
    test::TestWindow window;
    GenerationGate gate;
    QCoro::Task<std::optional<SshKeyEditorResult>> task;
    SshKeyEditorDialog* dialog = nullptr;

    explicit KeyEditor(SshKeyEditorResult initial = {})
        : task(showSshKeyEditor(&window.window, QStringLiteral("New SSH key"), std::move(initial),
                                gate.generator()))
    {
        dialog = test::openDialog<SshKeyEditorDialog>();
        EXPECT_NE(dialog, nullptr);
    }

    // Generate with the choices of the generation dialog; the native answer waits for the gate.
    void startGeneration(const QString& algorithm, const QString& rsaSize, const QString& passphrase)
    {
        click(dialog->generateButton());
        auto* generate = test::openDialog<GenerateSshKeyDialog>();
        ASSERT_NE(generate, nullptr);
        ASSERT_NE(generate, static_cast<QDialog*>(dialog));
        if (!rsaSize.isEmpty()) {
            choose(generate->algorithmChoice(), QStringLiteral("RSA"));
            EXPECT_TRUE(generate->rsaSizeField()->isVisible());
            choose(generate->rsaSizeChoice(), rsaSize);
        }
        choose(generate->algorithmChoice(), algorithm);
        typeInto(generate->passphraseField(), passphrase);
        click(generate->generateButton());
        ASSERT_TRUE(test::waitUntil([&] { return !gate.calls.isEmpty(); }));
    }
};

TEST(SshKeyEditor, SaveNeedsANameAndAPrivateKeyAndKeepsWhatWasTyped)
{
    KeyEditor e;
    typeInto(e.dialog->nameField(), QStringLiteral("   "));
    typeInto(e.dialog->passphraseField(), QStringLiteral("  spaced pass "));
    typeInto(e.dialog->publicKeyField(), QStringLiteral("  ssh-ed25519 AAAA test  \n"));
    click(e.dialog->saveButton());
    ASSERT_TRUE(e.dialog->isVisible());
    EXPECT_EQ(errorOf(e.dialog->nameField()), QStringLiteral("Enter a name."));
    EXPECT_EQ(errorOf(e.dialog->privateKeyField()), QStringLiteral("Paste or generate a private key."));

    typeInto(e.dialog->nameField(), QStringLiteral(" Laptop "));
    typeInto(e.dialog->privateKeyField()->editor(),
             QStringLiteral("\n-----BEGIN KEY-----\nabc\n-----END KEY-----\n"));
    EXPECT_FALSE(e.dialog->privateKeyField()->isCovered()) << "what is being typed stays in view";
    click(e.dialog->saveButton());
    const std::optional<SshKeyEditorResult> result = test::await(std::move(e.task));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->name, QStringLiteral("Laptop"));
    EXPECT_EQ(result->privateKeyPem, QStringLiteral("-----BEGIN KEY-----\nabc\n-----END KEY-----"));
    EXPECT_EQ(result->passphrase, QStringLiteral("  spaced pass "));
    EXPECT_EQ(result->publicKeyOpenSsh, QStringLiteral("ssh-ed25519 AAAA test"));
}

TEST(SshKeyEditor, AStoredPrivateKeyIsCoveredUntilRevealed)
{
    KeyEditor e({QStringLiteral("k"), QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nsecret"), {}, {}});
    RevealableTextEdit* field = e.dialog->privateKeyField();
    EXPECT_TRUE(field->isCovered());
    EXPECT_FALSE(field->editor()->isVisible());
    for (QLabel* label : e.dialog->findChildren<QLabel*>())
        EXPECT_FALSE(label->isVisible() && label->text().contains(QStringLiteral("secret")))
            << "no label shows the key";
    EXPECT_EQ(field->toggleButton()->text(), QStringLiteral("Show"));
    click(field->toggleButton());
    EXPECT_TRUE(field->editor()->isVisible());
    EXPECT_EQ(field->toggleButton()->text(), QStringLiteral("Hide"));
    click(field->toggleButton());
    EXPECT_TRUE(field->isCovered());
    click(e.dialog->saveButton());
    const std::optional<SshKeyEditorResult> result = test::await(std::move(e.task));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->privateKeyPem, QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nsecret"));
}

TEST(SshKeyEditor, GenerationFillsBothKeysAndThePassphraseAndBlocksSaveMeanwhile)
{
    KeyEditor e({QStringLiteral("Laptop"), {}, QStringLiteral("old pass"), {}});
    e.gate.outcome = GeneratedSshKey{QStringLiteral("\n-----BEGIN OPENSSH PRIVATE KEY-----\nnew\n"),
                                     QStringLiteral(" ssh-ed25519 AAAAnew velkor\n")};
    e.startGeneration(QStringLiteral("Ed25519 (recommended)"), QStringLiteral("4096 bits"), QString());
    ASSERT_EQ(e.gate.calls.size(), 1);
    EXPECT_EQ(e.gate.calls[0].algorithm, QStringLiteral("ed25519"));
    EXPECT_EQ(e.gate.calls[0].bits, 0u) << "the RSA size goes only with RSA";
    EXPECT_EQ(e.gate.calls[0].passphrase, QString());
    EXPECT_EQ(e.dialog->generateButton()->text(), QStringLiteral("Generating…"));
    EXPECT_FALSE(e.dialog->generateButton()->isEnabled());
    EXPECT_FALSE(e.dialog->saveButton()->isEnabled());
    EXPECT_TRUE(e.dialog->cancelButton()->isEnabled());

    e.gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return !e.dialog->isGenerating(); }));
    EXPECT_EQ(e.dialog->generateButton()->text(), QStringLiteral("Generate"));
    EXPECT_EQ(e.dialog->privateKeyField()->text(),
              QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nnew"));
    EXPECT_TRUE(e.dialog->privateKeyField()->isCovered()) << "a generated key is hidden too";
    EXPECT_EQ(e.dialog->publicKeyField()->toPlainText(), QStringLiteral("ssh-ed25519 AAAAnew velkor"));
    EXPECT_EQ(e.dialog->passphraseField()->text(), QString())
        << "the chosen (empty) passphrase replaces the old";
    EXPECT_EQ(e.dialog->nameField()->text(), QStringLiteral("Laptop"));
    click(e.dialog->saveButton());
    ASSERT_TRUE(test::await(std::move(e.task)));
}

TEST(SshKeyEditor, RsaPassesItsSizeAndAFailureIsShownWithoutChangingTheFields)
{
    KeyEditor e({QStringLiteral("Box"), QStringLiteral("KEEP"), QStringLiteral("p"), QStringLiteral("PUB")});
    e.gate.outcome = makeError(ErrorKind::Protocol, QStringLiteral("unsupported"));
    e.startGeneration(QStringLiteral("RSA"), QStringLiteral("4096 bits"), QStringLiteral(" new pass "));
    EXPECT_EQ(e.gate.calls[0].algorithm, QStringLiteral("rsa"));
    EXPECT_EQ(e.gate.calls[0].bits, 4096u);
    EXPECT_EQ(e.gate.calls[0].passphrase, QStringLiteral(" new pass "));
    e.gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return !e.dialog->isGenerating(); }));
    SnackBar* bar = SnackBar::current(e.dialog);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->message(), QStringLiteral("Failed to generate SSH key: unsupported"));
    EXPECT_EQ(bar->durationMs(), 4000);
    EXPECT_EQ(e.dialog->privateKeyField()->text(), QStringLiteral("KEEP"));
    EXPECT_EQ(e.dialog->publicKeyField()->toPlainText(), QStringLiteral("PUB"));
    EXPECT_EQ(e.dialog->passphraseField()->text(), QStringLiteral("p"));
    EXPECT_TRUE(e.dialog->saveButton()->isEnabled());
    click(e.dialog->cancelButton());
    EXPECT_FALSE(test::await(std::move(e.task)));
}

TEST(SshKeyEditor, CancelWhileGeneratingDropsTheKeyQuietly)
{
    auto e = std::make_unique<KeyEditor>();
    e->startGeneration(QStringLiteral("ECDSA P-384"), {}, QString());
    EXPECT_EQ(e->gate.calls[0].algorithm, QStringLiteral("ecdsa-p384"));
    click(e->dialog->cancelButton());
    EXPECT_FALSE(test::await(std::move(e->task)));
    e->gate.outcome = makeError(ErrorKind::Protocol, QStringLiteral("late"));
    e->gate.release(); // the dialog is gone by now: nothing shows, nothing crashes
    QCoreApplication::processEvents();
    EXPECT_EQ(SnackBar::current(&e->window.window), nullptr);
}

TEST(SshKeyEditor, CancellingTheGenerationDialogChangesNothing)
{
    KeyEditor e({QStringLiteral("n"), QStringLiteral("K"), {}, {}});
    click(e.dialog->generateButton());
    auto* generate = test::openDialog<GenerateSshKeyDialog>();
    ASSERT_NE(generate, nullptr);
    EXPECT_FALSE(generate->rsaSizeField()->isVisible());
    EXPECT_EQ(generate->rsaSizeChoice()->currentText(), QStringLiteral("3072 bits"));
    click(generate->cancelButton());
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeModalWidget() == e.dialog; }));
    EXPECT_TRUE(e.gate.calls.isEmpty());
    EXPECT_FALSE(e.dialog->isGenerating());
    EXPECT_EQ(e.dialog->privateKeyField()->text(), QStringLiteral("K"));
    click(e.dialog->cancelButton());
    EXPECT_FALSE(test::await(std::move(e.task)));
}

TEST(SnippetEditor, NameAndBodyAreNeededAndTheBodyIsKeptAsTyped)
{
    test::TestWindow window;
    auto task = showSnippetEditor(&window.window, QStringLiteral("New snippet"));
    auto* dialog = test::openDialog<RunEditorDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameField()->placeholderText(), QStringLiteral("e.g. Restart service"));
    typeInto(dialog->nameField(), QStringLiteral("  Restart  "));
    typeInto(dialog->bodyField(), QStringLiteral("  \n \n"));
    click(dialog->saveButton());
    ASSERT_TRUE(dialog->isVisible()) << "a body of blanks counts as empty";
    EXPECT_EQ(errorOf(dialog->bodyField()), QStringLiteral("Enter the lines to send."));
    EXPECT_EQ(errorOf(dialog->nameField()), QString());

    const int fourLines = dialog->bodyField()->height();
    typeInto(dialog->bodyField(), QStringLiteral(" sudo systemctl restart nginx\n\nexit\n"));
    typeInto(dialog->bodyField(), QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12"));
    EXPECT_GT(dialog->bodyField()->height(), fourLines) << "grows with its lines";
    const int tenLines = dialog->bodyField()->height();
    typeInto(dialog->bodyField(), QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14"));
    EXPECT_EQ(dialog->bodyField()->height(), tenLines) << "stops at ten lines and scrolls";
    typeInto(dialog->bodyField(), QStringLiteral(" sudo systemctl restart nginx\n\nexit\n"));
    click(dialog->saveButton());
    const std::optional<SnippetEditorResult> result = test::await(std::move(task));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->name, QStringLiteral("Restart"));
    EXPECT_EQ(result->trigger, QString());
    EXPECT_EQ(result->body, QStringLiteral(" sudo systemctl restart nginx\n\nexit\n"));
}

// In a window too low for the whole form, the error of a field at the bottom is scrolled into
// view with the field, not left below the fold.
TEST(MacroEditor, TheErrorOfTheLastFieldShowsInALowWindow)
{
    test::TestWindow window;
    window.window.resize(900, 330);
    auto task = showMacroDialog(&window.window, QStringLiteral("New macro"), MacroDraft{});
    auto* dialog = test::openDialog<RunEditorDialog>();
    ASSERT_NE(dialog, nullptr);
    typeInto(dialog->nameField(), QStringLiteral("Deploy"));
    click(dialog->saveButton());
    ASSERT_TRUE(dialog->isVisible());
    ASSERT_EQ(errorOf(dialog->bodyField()), QStringLiteral("Enter the input to replay."));
    QLabel* error = nullptr;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Enter the input to replay."))
            error = label;
    ASSERT_NE(error, nullptr);
    auto* area = dialog->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(test::waitUntil([&] {
        const QRect shown(error->mapTo(area->viewport(), QPoint()), error->size());
        return area->viewport()->rect().contains(shown);
    })) << "the error line lies outside the scrolled area";
    dialog->reject();
    EXPECT_FALSE(test::await(std::move(task)));
}

TEST(GroupDialogs, NameDialogAnswersTheTrimmedNameOnEnterOrSave)
{
    test::TestWindow window;
    {
        auto task = showGroupNameDialog(&window.window, QStringLiteral("Edit group"), QStringLiteral("Prod"));
        auto* dialog = test::openDialog<GroupNameDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->nameField()->text(), QStringLiteral("Prod"));
        typeInto(dialog->nameField(), QStringLiteral("  "));
        QTest::keyClick(dialog->nameField(), Qt::Key_Return);
        ASSERT_TRUE(dialog->isVisible()) << "a blank name is not dropped silently";
        EXPECT_EQ(errorOf(dialog->nameField()), QStringLiteral("Enter a group name."));
        typeInto(dialog->nameField(), QStringLiteral(" Staging "));
        QTest::keyClick(dialog->nameField(), Qt::Key_Return);
        EXPECT_EQ(test::await(std::move(task)), std::optional<QString>(QStringLiteral("Staging")));
    }
    {
        auto task = showGroupNameDialog(&window.window, QStringLiteral("New group"));
        auto* dialog = test::openDialog<GroupNameDialog>();
        typeInto(dialog->nameField(), QStringLiteral("Lab"));
        click(dialog->cancelButton());
        EXPECT_EQ(test::await(std::move(task)), std::nullopt);
    }
}

TEST(GroupDialogs, DeleteDecisionOffersKeepingHostsOnlyWhenThereAreAny)
{
    test::TestWindow window;
    const HostGroup group({.id = QStringLiteral("g"), .name = QStringLiteral("Prod")});
    const auto hostIn = [](const char* groupId) {
        return VaultHost({.id = QStringLiteral("h"), .groupId = QString::fromUtf8(groupId)});
    };
    struct Case
    {
        QList<VaultHost> hosts;
        QString message;
        const char* press; // "keep", "delete" or "cancel"
        std::optional<DeleteGroupHostsDecision> answer;
    };
    const QList<Case> cases{
        {{hostIn("g"), hostIn("other")},
         QStringLiteral("\"Prod\" contains 1 host. What would you like to do with them?"),
         "keep",
         DeleteGroupHostsDecision::KeepHosts},
        {{hostIn("g"), hostIn("g")},
         QStringLiteral("\"Prod\" contains 2 hosts. What would you like to do with them?"),
         "delete",
         DeleteGroupHostsDecision::DeleteHosts},
        {{hostIn("other")},
         QStringLiteral("Delete \"Prod\"?"),
         "delete",
         DeleteGroupHostsDecision::DeleteHosts},
        {{hostIn("g")},
         QStringLiteral("\"Prod\" contains 1 host. What would you like to do with them?"),
         "cancel",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        auto task = askDeleteGroupDecision(&window.window, group, c.hosts);
        auto* dialog = test::openDialog<DeleteGroupDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_NE(dialog->findChild<QLabel*>(), nullptr);
        bool shown = false;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            shown = shown || label->text() == c.message;
        EXPECT_TRUE(shown);
        const bool hasHosts = c.message.contains(QStringLiteral("contains"));
        EXPECT_EQ(dialog->keepButton() != nullptr, hasHosts);
        EXPECT_EQ(dialog->deleteButton()->text(),
                  hasHosts ? QStringLiteral("Delete hosts") : QStringLiteral("Delete"));
        const std::string press = c.press;
        click(press == "keep"     ? dialog->keepButton()
              : press == "delete" ? dialog->deleteButton()
                                  : dialog->cancelButton());
        EXPECT_EQ(test::await(std::move(task)), c.answer);
    }
}

} // namespace
} // namespace velkor

#include "KeyAndSnippetEditorTest.moc"
