#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "VaultTestSupport.h"
#include "native/NativeLib.h"
#include "peers/PeerProcess.h"
#include "vault/GenerateSshKeyDialog.h"
#include "vault/NativeSshKeyGenerator.h"
#include "vault/RevealableTextEdit.h"
#include "vault/SshKeyEditorDialog.h"

// The key editor's Generate button against the real native library, checked with OpenSSH's own tool.

namespace velkor {
namespace {

// `ssh-keygen -y` on the private key: the public key (type and base64) it derives, or empty.
QString derivedPublicKey(const QString& privateKey, const QString& passphrase)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("key"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(privateKey.toUtf8() + '\n');
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray out;
    const int rc = test::runProgram(
        QStringLiteral("ssh-keygen"),
        {QStringLiteral("-y"), QStringLiteral("-P"), passphrase, QStringLiteral("-f"), path}, &out);
    return rc == 0 ? QString::fromUtf8(out).trimmed().section(QLatin1Char(' '), 0, 1) : QString();
}

TEST(NativeKeyGeneration, GenerateInTheEditorMakesAKeyPairOpenSshAccepts)
{
    NativeLib lib;
    const Result<void> started = lib.init();
    ASSERT_TRUE(started) << started.error().message.toStdString();
    // The editor's generator over the library it is given.
    const SshKeyGenerator generator = nativeSshKeyGenerator(lib);
    struct Case
    {
        const char* algorithm;
        const char* type;
        const char* passphrase;
    };
    for (const Case c : {Case{"Ed25519 (recommended)", "ssh-ed25519", " two words "},
                         Case{"ECDSA P-256", "ecdsa-sha2-nistp256", ""}, Case{"RSA", "ssh-rsa", "pw"}}) {
        SCOPED_TRACE(c.algorithm);
        test::TestWindow window;
        auto task = showSshKeyEditor(&window.window, QStringLiteral("New SSH key"), {}, generator);
        auto* editor = test::openDialog<SshKeyEditorDialog>();
        ASSERT_NE(editor, nullptr);
        test::typeInto(editor->nameField(), QStringLiteral("Generated"));
        test::click(editor->generateButton());
        auto* generate = test::openDialog<GenerateSshKeyDialog>();
        ASSERT_NE(generate, nullptr);
        test::choose(generate->algorithmChoice(), QString::fromUtf8(c.algorithm));
        test::typeInto(generate->passphraseField(), QString::fromUtf8(c.passphrase));
        test::click(generate->generateButton());
        ASSERT_TRUE(test::waitUntil([&] { return !editor->privateKeyField()->text().isEmpty(); }, 60000));
        EXPECT_FALSE(editor->isGenerating());
        test::click(editor->saveButton());
        const std::optional<SshKeyEditorResult> key = test::await(std::move(task));
        ASSERT_TRUE(key);
        EXPECT_EQ(key->passphrase, QString::fromUtf8(c.passphrase));
        EXPECT_TRUE(key->publicKeyOpenSsh.startsWith(QString::fromUtf8(c.type) + QLatin1Char(' ')))
            << key->publicKeyOpenSsh.toStdString();
        EXPECT_EQ(derivedPublicKey(key->privateKeyPem, key->passphrase),
                  key->publicKeyOpenSsh.section(QLatin1Char(' '), 0, 1));
    }
}

TEST(NativeKeyGeneration, BeforeTheBridgeStartsTheEditorSaysWhy)
{
    NativeLib notStarted;
    const Result<GeneratedSshKey> r =
        test::await(generateSshKey(notStarted.api(), QStringLiteral("ed25519"), 0, QString()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::State);
    // The editor's generator asks the library it was given, not whichever one the process started.
    // (Started here unless a test before started it: either way it answers.)
    (void)NativeLib::instance().init();
    const SshKeyGenerator generator = nativeSshKeyGenerator(notStarted);
    const Result<GeneratedSshKey> viaEditor = test::await(generator(QStringLiteral("ed25519"), 0, QString()));
    ASSERT_FALSE(viaEditor);
    EXPECT_EQ(viaEditor.error().kind, ErrorKind::State);
}

} // namespace
} // namespace velkor
