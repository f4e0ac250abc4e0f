// The account dialogs over a window in the app theme, to look at them as a user would:
//   DISPLAY=:N build/bin/account_gallery <0..5> [--dark]
// 0 sign in, 1 sign up, 2 edit profile, 3 change password, 4 admin reset, 5 admin role.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "cloud/AccountDialogs.h"
#include "cloud/AccountFormDialog.h"
#include "core/GuardedRun.h"
#include "widgets/theme/ApplyAppTheme.h"
#include "widgets/theme/BuildAppTheme.h"

using namespace velkor;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Text that is no number reads as 0, so --dark given first opens the sign-in dialog in the
    // dark theme.
    const int which = args.size() > 1 ? args[1].toInt() : 0;
    const AppThemeStyle style =
        args.contains(QStringLiteral("--dark")) ? AppThemeStyle::DarkTeal : AppThemeStyle::LightIndigo;
    applyAppTheme(app, buildAppTheme(style));
    QWidget window;
    window.resize(1000, 760);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Settings (behind the dialog)")));
    window.show();
    // The captures live in the lambda object and not in the coroutine's frame. Keeping it in a
    // named variable until app.exec returns is what keeps window and which usable after each
    // co_await; calling a temporary lambda here would leave them dangling.
    auto show = [&window, which]() -> QCoro::Task<void> {
        switch (which) {
        case 0:
            (void)co_await showSignInDialog(&window);
            break;
        case 1:
            (void)co_await showSignUpDialog(&window);
            break;
        case 2: {
            QStringList numbers;
            numbers << QStringLiteral("+44 20 7946 0000") << QStringLiteral("+44 7700 900000");
            QCoro::Task<std::optional<ProfileEdit>> task =
                showEditProfileDialog(&window, QStringLiteral("Ada"), QStringLiteral("Lovelace"), numbers);
            (void)co_await std::move(task);
            break;
        }
        case 3:
            (void)co_await showChangePasswordDialog(&window);
            break;
        case 4:
            (void)co_await showAdminResetPasswordDialog(&window);
            break;
        // Takes 5 and also every number without a case of its own, such as 9 or -1.
        default:
            (void)co_await showAdminSetRoleDialog(&window);
            break;
        }
        // Reached when the dialog's task ends, whether it was confirmed or cancelled, so closing
        // the dialog ends the program.
        QApplication::quit();
    };
    spawn(show());
    // Sample input, typed as a user would, once the dialog is up.
    QTimer::singleShot(300, [&window, which] {
        // The search finds nothing if the dialog was closed within the first 300 ms, so the null
        // check below is needed.
        auto* dialog = window.findChild<AccountFormDialog*>();
        if (!dialog)
            return;
        if (which == 1) {
            // The surname holds quotes, a tag and a backslash, to show that they appear as typed.
            // The password has 6 characters, below the sign-up dialog's minimum of 8, so
            // confirming the sample as it stands brings up the error display.
            const QStringList texts = {QStringLiteral("ada@example.org"), QStringLiteral("Ada"),
                                       QStringLiteral("Lovelace \"<b>\"\\"), QStringLiteral("+44 1, +44 2"),
                                       QStringLiteral("secret")};
            for (int i = 0; i < texts.size(); ++i)
                dialog->field(i)->setText(texts.at(i));
        } else if (which == 0) {
            dialog->field(0)->setText(QStringLiteral("ada@example.org"));
            dialog->field(1)->setText(QStringLiteral("secret"));
        }
    });
    return app.exec();
}
