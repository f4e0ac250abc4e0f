#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include "VaultTestSupport.h"
#include "vault/CardGrid.h"
#include "vault/SnippetsPage.h"
#include "vault/SshKeysPage.h"
#include "widgets/AppCard.h"
#include "widgets/ElidedLabel.h"
#include "widgets/IconButton.h"
#include "widgets/SnackBar.h"

namespace velkor {
namespace {

using test::click;
using test::control;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

void chooseFromMenu(QWidget* card, const QString& tooltip, const QString& label)
{
    IconButton* button = nullptr;
    for (IconButton* b : card->findChildren<IconButton*>()) {
        if (b->toolTip() == tooltip)
            button = b;
    }
    ASSERT_NE(button, nullptr) << tooltip.toStdString();
    for (QAction* action : button->menu()->actions()) {
        if (action->text() == label)
            return action->trigger();
    }
    ADD_FAILURE() << "no entry " << label.toStdString();
}

QStringList texts(QWidget* card)
{
    QStringList out;
    for (ElidedLabel* label : card->findChildren<ElidedLabel*>()) {
        if (label->isVisibleTo(card))
            out << label->text();
    }
    return out;
}

TEST(SshKeysPage, CardsSayWhetherAPublicKeyIsSavedAndCopyIt)
{
    test::TestWindow window;
    QStringList calls;
    auto* page = new SshKeysPage({[&] { calls << s("create"); },
                                  [&](const SshKey& k) { calls << s("edit:") + k.id(); },
                                  [&](const SshKey& k) { calls << s("delete:") + k.id(); }},
                                 &window.window);
    page->setGeometry(0, 0, 1200, 800);
    page->show();
    EXPECT_TRUE(page->emptyLine()->isVisible());
    EXPECT_EQ(page->emptyLine()->text(), s("No SSH keys yet."));
    EXPECT_FALSE(page->grid()->isVisible());

    page->setSshKeys(
        {SshKey({.id = s("a"), .name = s("Laptop"), .publicKeyOpenSsh = s("\n  ssh-ed25519 AAAA me  \n")}),
         SshKey({.id = s("b"), .name = s("Blank"), .publicKeyOpenSsh = s("   ")})});
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->emptyLine()->isVisible());
    QWidget* first = page->grid()->cardFor(0);
    QWidget* second = page->grid()->cardFor(1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(texts(first), (QStringList{s("Laptop"), s("Public key saved")}));
    EXPECT_EQ(texts(second), (QStringList{s("Blank"), s("Public key not saved")}));
    const QRect r = page->grid()->itemRect(0);
    EXPECT_NEAR(double(r.width()) / r.height(), SshKeysPage::cardAspect, 0.1);

    QGuiApplication::clipboard()->setText(s("before"));
    chooseFromMenu(first, s("Key actions"), s("Copy public key"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), s("ssh-ed25519 AAAA me")) << "copied without the blanks";
    EXPECT_EQ(SnackBar::current(page), nullptr);

    QGuiApplication::clipboard()->setText(s("before"));
    chooseFromMenu(second, s("Key actions"), s("Copy public key"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), s("before"));
    SnackBar* hint = SnackBar::current(page);
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->message(), SshKeysPage::missingPublicKeyHint());
    EXPECT_TRUE(
        hint->message().contains(s("\nTip: you can derive it with: ssh-keygen -y -f <private_key_file>")));
    EXPECT_EQ(hint->durationMs(), 6000);

    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(40, 20));
    chooseFromMenu(first, s("Key actions"), s("Edit"));
    chooseFromMenu(second, s("Key actions"), s("Delete"));
    click(control<QToolButton>(page, s("New SSH key")));
    EXPECT_EQ(calls, (QStringList{s("edit:a"), s("delete:b"), s("create")}))
        << "a tap on the card does nothing";

    for (const auto& [width, columns] :
         {std::pair{979, 2}, std::pair{980, 3}, std::pair{640, 2}, std::pair{639, 1}})
        EXPECT_EQ(page->grid()->columnsFor(width), columns) << width;
}

TEST(SnippetsPage, RunIsOfferedOnlyWithAnSshSessionAndATapEdits)
{
    test::TestWindow window;
    QStringList calls;
    auto* page = new SnippetsPage({[&] { calls << s("create"); },
                                   [&](const Snippet& x) { calls << s("edit:") + x.id(); },
                                   [&](const Snippet& x) { calls << s("delete:") + x.id(); },
                                   [&](const Snippet& x) { calls << s("run:") + x.id(); }},
                                  &window.window);
    page->setGeometry(0, 0, 1000, 700);
    page->show();
    EXPECT_TRUE(page->emptyCard()->isVisible());

    const QList<Snippet> snippets{
        Snippet({.id = s("1"), .name = s("Restart"), .trigger = s(" rs "), .body = s("a")}),
        Snippet({.id = s("2"), .name = s("Blank trigger"), .trigger = s("  "), .body = s("b")})};
    page->setData(snippets, false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->emptyCard()->isVisible());
    QWidget* first = page->grid()->cardFor(0);
    QWidget* second = page->grid()->cardFor(1);
    EXPECT_EQ(texts(first), (QStringList{s("Restart"), s("Trigger: rs")}));
    EXPECT_EQ(texts(second), QStringList{s("Blank trigger")});
    IconButton* run = control<IconButton>(first, s("Open a session to run"));
    ASSERT_NE(run, nullptr);
    EXPECT_FALSE(run->isEnabled());

    page->setData(snippets, true);
    run = control<IconButton>(first, s("Run in active session"));
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->isEnabled());
    click(run);
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(40, 20));
    chooseFromMenu(first, s("Snippet actions"), s("Delete"));
    chooseFromMenu(second, s("Snippet actions"), s("Edit"));
    click(control<QToolButton>(page, s("New snippet")));
    EXPECT_EQ(calls, (QStringList{s("run:1"), s("edit:2"), s("delete:1"), s("edit:2"), s("create")}));
}

} // namespace
} // namespace velkor
