/*
 * Opens the account dialogs as a user would, types into them, confirms or cancels, and compares
 * the answers with tables of input. OpenDialog does the shared work: start shows a window, runs
 * the dialog's task and finds the dialog it opened; fill and confirm then act on that dialog, and
 * the task's answer arrives in result. The order is start, check dialog for null, then fill and
 * confirm, since those two use the pointer unchecked. Covered are refused input and the field it
 * marks, trimming and splitting of typed text, and the empty answer of a cancelled dialog.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "cloud/AccountDialogs.h"
#include "cloud/AccountFormDialog.h"
#include "core/GuardedRun.h"
#include "support/TestSupport.h"

namespace velkor {
namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Starts a dialog task over a window and hands the dialog it opened to the test.
template<typename T> struct OpenDialog
{
    // The outer optional is filled when the task has ended, the inner one only when the dialog was
    // confirmed. Empty outside means still open; filled outside and empty inside means cancelled.
    std::optional<std::optional<T>> result;
    AccountFormDialog* dialog = nullptr;
    // Last, so it goes first: a dialog still open closes with it while `result` can take the answer.
    QWidget window;

    template<typename Show> void start(Show show)
    {
        window.show();
        // The lambda captures nothing and takes what it needs as parameters, because parameters
        // are copied into the coroutine's frame while captures would die with this temporary
        // lambda at its first suspension.
        spawn([](OpenDialog* self, Show show) -> QCoro::Task<void> {
            QCoro::Task<std::optional<T>> task = show(&self->window);
            self->result = co_await std::move(task);
        }(this, show));
        // If no dialog appears before the wait gives up, the pointer stays null, which is why the
        // tests assert on it before they touch a field.
        test::waitUntil([&] { return (dialog = window.findChild<AccountFormDialog*>()) != nullptr; });
    }
    void fill(const QStringList& texts)
    {
        // Texts go in by position from field 0, and a shorter list leaves the later fields as they
        // were.
        for (int i = 0; i < texts.size(); ++i)
            dialog->field(i)->setText(texts.at(i));
    }
    // Confirms; true when the dialog closed with a result.
    bool confirm()
    {
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        // A refused confirm leaves result empty and so uses up the whole wait, which is why the
        // bound is short here.
        test::waitUntil([&] { return result.has_value(); }, 200);
        return result.has_value() && result->has_value();
    }
};

TEST(AccountDialogs, ChecksKeepTheDialogOpenAndNameTheFieldToMend)
{
    struct Case
    {
        const char* name;
        QStringList fields;
        bool closes;
        int marked = -1;
        const char* said = "";
    };
    // The two passwords near the limit of 8 show what is counted. abcde😀 has 7 UTF-16 units and 6
    // code points but 9 UTF-8 bytes, so a count of bytes would let it through. The one in the
    // complete case has 8 characters with its blanks and 5 without, so it passes only untrimmed.
    const Case signUp[] = {
        {"phone field of commas and blanks",
         {s("a@x"), s("A"), s("B"), s(" , ,"), s("password")},
         false,
         3,
         "Enter at least one phone number."},
        {"empty phone field",
         {s("a@x"), s("A"), s("B"), s(""), s("password")},
         false,
         3,
         "Enter at least one phone number."},
        {"blank first name",
         {s("a@x"), s("  "), s("B"), s("1"), s("password")},
         false,
         1,
         "Enter your first name."},
        {"no email", {s(""), s("A"), s("B"), s("1"), s("password")}, false, 0, "Enter your email."},
        {"no surname", {s("a@x"), s("A"), s(" "), s("1"), s("password")}, false, 2, "Enter your surname."},
        {"no password", {s("a@x"), s("A"), s("B"), s("1"), s("")}, false, 4, "Enter a password."},
        {"a three-character password",
         {s("a@x"), s("A"), s("B"), s("1"), s("abc")},
         false,
         4,
         "The password needs at least 8 characters."},
        {"seven characters, one of them outside the BMP",
         {s("a@x"), s("A"), s("B"), s("1"), s("abcde😀")},
         false,
         4,
         "The password needs at least 8 characters."},
        {"complete", {s(" a@x "), s(" A "), s("B "), s(" 1 , ,2"), s(" pw pw  ")}, true},
    };
    for (const Case& c : signUp) {
        SCOPED_TRACE(c.name);
        OpenDialog<SignUpRequest> d;
        d.start(showSignUpDialog);
        ASSERT_NE(d.dialog, nullptr);
        EXPECT_EQ(d.dialog->windowTitle(), s("Sign up"));
        EXPECT_EQ(d.dialog->field(4)->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(d.dialog->errorLabel()->isHidden()) << "nothing is said before a confirm";
        d.fill(c.fields);
        EXPECT_EQ(d.confirm(), c.closes);
        if (c.closes) {
            // The first star opens the ended task's optional, the second the dialog's own, which
            // holds a request here because confirm returned true.
            const SignUpRequest& r = **d.result;
            EXPECT_EQ(r.email, s("a@x"));
            EXPECT_EQ(r.firstName, s("A"));
            EXPECT_EQ(r.password, s(" pw pw  ")) << "passwords are never trimmed";
            // Typed as " 1 , ,2": the split at commas gives three parts, the blank one is dropped
            // and the other two are trimmed.
            EXPECT_EQ(r.phoneNumbers, (QStringList{s("1"), s("2")}));
        } else {
            EXPECT_TRUE(d.dialog->isVisible());
            EXPECT_EQ(d.dialog->markedField(), c.marked);
            EXPECT_EQ(d.dialog->errorLabel()->text(), s(c.said));
            EXPECT_FALSE(d.dialog->errorLabel()->isHidden());
            EXPECT_EQ(d.dialog->focusWidget(), d.dialog->field(c.marked)) << "the cursor is in the field";
            // Mended, the mark and the message go.
            d.fill({s("a@x"), s("A"), s("B"), s("1"), s("password")});
            // The same dialog is used again after its refusal, so this also shows that an error
            // does not block a later confirm.
            EXPECT_TRUE(d.confirm());
        }
    }
    // The fields are current password, new password and confirmation. In the first case both new
    // texts are long enough, 9 and 10 characters, so only the comparison can refuse them, and it
    // must not trim.
    const Case change[] = {
        {"confirmation differs by a trailing blank",
         {s("old"), s("new words"), s("new words ")},
         false,
         2,
         "The confirmation does not match the new password."},
        {"no current password",
         {s(""), s("new words"), s("new words")},
         false,
         0,
         "Enter your current password."},
        {"a short new password",
         {s("old"), s("new"), s("new")},
         false,
         1,
         "The password needs at least 8 characters."},
        {"matching", {s("old"), s("new words"), s("new words")}, true},
    };
    for (const Case& c : change) {
        SCOPED_TRACE(c.name);
        OpenDialog<PasswordChange> d;
        d.start(showChangePasswordDialog);
        ASSERT_NE(d.dialog, nullptr);
        d.fill(c.fields);
        EXPECT_EQ(d.confirm(), c.closes);
        if (!c.closes) {
            EXPECT_EQ(d.dialog->markedField(), c.marked);
            EXPECT_EQ(d.dialog->errorLabel()->text(), s(c.said));
        }
    }
    {
        OpenDialog<AdminPasswordReset> d;
        d.start(showAdminResetPasswordDialog);
        ASSERT_NE(d.dialog, nullptr);
        // The two passwords match and the email is filled in, so the length, 5 characters, is the
        // only reason left to refuse.
        d.fill({s("b@x"), s("short"), s("short")});
        EXPECT_FALSE(d.confirm());
        EXPECT_EQ(d.dialog->errorLabel()->text(), s("The password needs at least 8 characters."));
    }
}

TEST(AccountDialogs, TheNewPasswordFieldsSayTheRuleBeforeAnythingIsTyped)
{
    OpenDialog<SignUpRequest> d;
    d.start(showSignUpDialog);
    ASSERT_NE(d.dialog, nullptr);
    QStringList texts;
    for (QLabel* l : d.dialog->findChildren<QLabel*>())
        texts.append(l->text());
    EXPECT_TRUE(texts.contains(s("At least 8 characters."))) << texts.join(u'|').toStdString();
}

TEST(AccountDialogs, EditProfileShowsTheNumbersJoinedAndGivesThemBack)
{
    OpenDialog<ProfileEdit> d;
    // start calls its argument with the window alone, so the lambda supplies the names and numbers
    // this dialog also needs.
    d.start([](QWidget* w) {
        return showEditProfileDialog(w, s("Ada"), s("Lovelace"), {s("+1 2"), s("+3 4")});
    });
    ASSERT_NE(d.dialog, nullptr);
    EXPECT_EQ(d.dialog->text(2), s("+1 2, +3 4"));
    ASSERT_TRUE(d.confirm());
    // Nothing was edited, so the joined text in field 2 must split back into the same two numbers,
    // with the blanks inside them kept.
    EXPECT_EQ((*d.result)->phoneNumbers, (QStringList{s("+1 2"), s("+3 4")}));
    EXPECT_EQ((*d.result)->lastName, s("Lovelace"));
}

TEST(AccountDialogs, RoleDropDownStartsOnAdmin)
{
    OpenDialog<AdminRoleChange> d;
    d.start(showAdminSetRoleDialog);
    ASSERT_NE(d.dialog, nullptr);
    EXPECT_EQ(d.dialog->choiceBox()->currentText(), s("Admin"));
    EXPECT_FALSE(d.confirm()) << "no email yet";
    d.fill({s(" b@x ")});
    // The box opened on Admin, so choosing index 0 proves that the result follows the selection
    // and not the starting value.
    d.dialog->choiceBox()->setCurrentIndex(0);
    ASSERT_TRUE(d.confirm());
    EXPECT_EQ((*d.result)->email, s("b@x"));
    EXPECT_EQ((*d.result)->role, s("user"));
}

TEST(AccountDialogs, CancelOrEscapeGivesNoResultInEveryDialog)
{
    const auto cases = {0, 1};
    for (int how : cases) {
        SCOPED_TRACE(how == 0 ? "cancel" : "escape");
        auto finish = [how](AccountFormDialog* dialog) {
            if (how == 0)
                QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
            else
                QTest::keyClick(dialog, Qt::Key_Escape);
        };
        {
            OpenDialog<SignInRequest> d;
            d.start(showSignInDialog);
            ASSERT_NE(d.dialog, nullptr);
            // The input would pass a confirm, so an empty answer below can only come from the way
            // the dialog was closed.
            d.fill({s("a@x"), s("pw")});
            finish(d.dialog);
            ASSERT_TRUE(test::waitUntil([&] { return d.result.has_value(); }));
            EXPECT_FALSE(d.result->has_value());
        }
        {
            OpenDialog<AdminPasswordReset> d;
            d.start(showAdminResetPasswordDialog);
            ASSERT_NE(d.dialog, nullptr);
            d.fill({s("a@x"), s("password"), s("password")});
            finish(d.dialog);
            ASSERT_TRUE(test::waitUntil([&] { return d.result.has_value(); }));
            EXPECT_FALSE(d.result->has_value());
        }
    }
}

} // namespace
} // namespace velkor
