/*
 * Drives a real SettingsPage with synthetic mouse, key and wheel input, then checks what its tabs
 * show and which calls they make on the actions they were given. Those actions are stubs that
 * write into one shared Calls record. A test pushes state in through setValues, acts on a widget
 * and reads the record back. The stubs send no new values to the page, so a test that wants to see
 * the result of a reported change calls setValues again itself. Effects that arrive through
 * coroutines or dialogs are awaited with waitUntil before they are checked.
 */
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include "ScriptedFileDialogs.h"
#include "settings/AdvancedSettingsTab.h"
#include "settings/AppThemePicker.h"
#include "settings/AppThemePreviewCard.h"
#include "settings/AppearanceSettingsTab.h"
#include "settings/CustomAppThemeEditor.h"
#include "settings/ExportSettingsDialog.h"
#include "settings/GeneralSettingsTab.h"
#include "settings/MasterKeyDialog.h"
#include "settings/SettingsControls.h"
#include "settings/SettingsPage.h"
#include "settings/SettingsSection.h"
#include "settings/TerminalSettingsTab.h"
#include "settings/TrustedHostKeysSection.h"
#include "support/TestSupport.h"
#include "support/WidgetInput.h"
#include "widgets/ConfirmDialog.h"
#include "widgets/SnackBar.h"

namespace velkor::test {

namespace {

// What the page asked of its actions, in order.
struct Calls
{
    // Names of the actions that take just a parent widget. Tests compare the whole list, so a
    // repeated or unexpected entry fails as well as a lacking one.
    QStringList log;
    QStringList endpoints;
    QList<AppThemeStyle> styles;
    QList<double> appFontSizes;
    QList<int> delays;
    QStringList masterKeys;
    QList<QMap<QString, QString>> knownHosts;
    QList<bool> exportIncludes;
    QStringList editorPaths;
    // The answer masterKeyOpensStoredSecrets gives. It has to be set before the dialog is
    // submitted, while checks counts the questions whatever the answer was.
    bool checkAnswer = true;
    int checks = 0;
};

// Builds the stub actions. The lambdas hold a reference to calls and the struct holds the raw
// dialogs pointer, so both objects must outlive whatever uses the result.
SettingsActions recordingActions(Calls& calls, FileDialogs* dialogs)
{
    SettingsActions a;
    a.setBackendEndpoint = [&calls](QString text) { calls.endpoints.append(text); };
    // Makes a stub that logs its own name. A QCoro task starts eagerly and this body has no
    // co_await, so the entry is there when the call returns. Captures live in the lambda object
    // and not in the coroutine frame, so adding a suspension point here would also need local
    // copies.
    auto context = [&calls](QString name) {
        return [&calls, name](QWidget*) -> QCoro::Task<void> {
            calls.log.append(name);
            co_return;
        };
    };
    a.signIn = context(QStringLiteral("signIn"));
    a.importSettings = context(QStringLiteral("importSettings"));
    a.exportHostsPlaintext = context(QStringLiteral("exportHostsPlaintext"));
    a.importHosts = context(QStringLiteral("importHosts"));
    a.exportDiagnosticsReport = context(QStringLiteral("exportDiagnosticsReport"));
    a.checkForUpdates = context(QStringLiteral("checkForUpdates"));
    a.setExternalEditorPath = [&calls](QString path) { calls.editorPaths.append(path); };
    a.setAppThemeStyle = [&calls](AppThemeStyle style) { calls.styles.append(style); };
    a.setAppFontSize = [&calls](double size) { calls.appFontSizes.append(size); };
    a.setSmartAutocompleteDelay = [&calls](int ms) { calls.delays.append(ms); };
    a.setMasterKey = [&calls](QString key) -> QCoro::Task<void> {
        calls.masterKeys.append(key);
        co_return;
    };
    // Ignores the key it is asked about: the outcome depends on checkAnswer alone, so a test picks
    // the result without any stored secrets.
    a.masterKeyOpensStoredSecrets = [&calls](QString) -> QCoro::Task<bool> {
        ++calls.checks;
        co_return calls.checkAnswer;
    };
    a.saveKnownHosts = [&calls](QMap<QString, QString> map) { calls.knownHosts.append(map); };
    a.exportSettings = [&calls](QWidget*, bool include) -> QCoro::Task<void> {
        calls.exportIncludes.append(include);
        co_return;
    };
    a.fileDialogs = dialogs;
    return a;
}

// Polls the descendants of parent until a visible Dialog turns up, and returns null if none did
// before waitUntil gave up, so callers assert on the result. Visibility is tested because a closed
// dialog can still exist as a child object. With several visible, the last one found wins.
template<typename Dialog> Dialog* waitForDialog(QWidget& parent)
{
    Dialog* dialog = nullptr;
    waitUntil([&] {
        for (Dialog* d : parent.findChildren<Dialog*>()) {
            if (d->isVisible())
                dialog = d;
        }
        return dialog != nullptr;
    });
    return dialog;
}

// The counterpart of waitForDialog. It is also true when no such dialog exists, so it fits dialogs
// that are deleted on closing as well as those that are just hidden.
template<typename Dialog> bool noneShown(QWidget& parent)
{
    for (Dialog* d : parent.findChildren<Dialog*>()) {
        if (d->isVisible())
            return false;
    }
    return true;
}

// Member order matters: calls and dialogs come before page, so they are built before the actions
// refer to them and destroyed after the page is gone.
struct PageFixture
{
    Calls calls;
    ScriptedFileDialogs dialogs;
    SettingsPage page{recordingActions(calls, &dialogs)};

    PageFixture()
    {
        // The page is really shown, because isVisible is false for a child of a hidden window and
        // both the dialog helpers and the wheel test depend on it.
        page.resize(1200, 900);
        page.show();
    }
};

} // namespace

TEST(SettingsPage, HasFourTabsAndOpensOnGeneral)
{
    PageFixture f;
    ASSERT_EQ(f.page.tabs()->count(), 4);
    EXPECT_EQ(f.page.tabs()->tabText(0), QStringLiteral("General"));
    EXPECT_EQ(f.page.tabs()->tabText(3), QStringLiteral("Advanced"));
    // Moves to the last tab before hiding, so that index 0 afterwards proves showing the page
    // resets the tab, not that it merely started there.
    f.page.tabs()->setCurrentIndex(3);
    f.page.hide();
    f.page.show();
    EXPECT_EQ(f.page.tabs()->currentIndex(), 0);
}

// Every drop-down, spin box and slider of every tab: the wheel passing over it scrolls the tab and
// changes no setting; the one with focus takes it.
TEST(SettingsPage, WheelOverUnfocusedControlsScrollsTheTabAndChangesNoSetting)
{
    PageFixture f;
    // A low window makes the tab content taller than its viewport, which gives the wheel something
    // to scroll.
    f.page.resize(1200, 420);
    // Counts the controls really exercised, so the loop cannot pass by finding nothing to test.
    int checked = 0;
    for (int tab = 0; tab < f.page.tabs()->count(); ++tab) {
        f.page.tabs()->setCurrentIndex(tab);
        QWidget* page = f.page.tabs()->currentWidget();
        // Parks the focus on the tab bar, so that no control in the tab holds it when the wheel
        // passes.
        ASSERT_TRUE(test::focusOn(f.page.tabs()->tabBar()));
        QList<QWidget*> controls;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                qobject_cast<QSlider*>(w))
                controls.append(w);
        }
        for (QWidget* w : controls) {
            // Hidden and disabled controls are skipped. One that is merely scrolled out of the
            // viewport still counts as visible in Qt and is tested.
            if (!w->isVisible() || !w->isEnabled())
                continue;
            // Adds the tab, accessible name and class to a failure message, since one loop body
            // serves many controls.
            SCOPED_TRACE(f.page.tabs()->tabText(tab).toStdString() + " / " +
                         w->accessibleName().toStdString() + " " + w->metaObject()->className());
            // Reads the value in whichever form the class offers. QAbstractSpinBox has no common
            // numeric getter, so its text is compared; the static_cast holds because the filter
            // above admits just three classes.
            auto value = [w]() -> QVariant {
                if (auto* box = qobject_cast<QComboBox*>(w))
                    return box->currentIndex();
                if (auto* slider = qobject_cast<QSlider*>(w))
                    return slider->value();
                return static_cast<QAbstractSpinBox*>(w)->text();
            };
            const QVariant before = value();
            // These lists only grow during the test, so an equal total after the wheel means none
            // of the four received a call.
            const qsizetype calls = f.calls.log.size() + f.calls.appFontSizes.size() + f.calls.delays.size() +
                                    f.calls.styles.size();
            // Both directions are tried because a control at one end of its range could move just
            // one way. A step down and back up would restore the value, and the call total is what
            // reveals such a round trip.
            test::wheelOver(w, -1);
            test::wheelOver(w, 1);
            EXPECT_EQ(value(), before);
            EXPECT_EQ(f.calls.log.size() + f.calls.appFontSizes.size() + f.calls.delays.size() +
                          f.calls.styles.size(),
                      calls);
            EXPECT_FALSE(w->hasFocus());
            ++checked;
        }
    }
    EXPECT_GE(checked, 3);

    // The Advanced tab's transfer count, the one that changed from 4 to 16 under a passing wheel.
    f.page.tabs()->setCurrentIndex(3);
    QComboBox* count = f.page.advancedTab()->transferConcurrency()->comboBox();
    // The tab widget may be the scroll area itself or may contain it, so both layouts are
    // accepted.
    auto* scroll = qobject_cast<QScrollArea*>(f.page.tabs()->currentWidget());
    if (!scroll)
        scroll = f.page.tabs()->currentWidget()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    // Starts at the top, where a downward step must raise the bar's value. The check on maximum
    // makes sure there is room to scroll at all.
    bar->setValue(0);
    ASSERT_GT(bar->maximum(), 0);
    const int index = count->currentIndex();
    test::wheelOver(count, -1);
    EXPECT_EQ(count->currentIndex(), index);
    EXPECT_GT(bar->value(), 0);
    // The same step with focus must change the choice. This needs an entry after the current one,
    // as the step goes down the list.
    ASSERT_TRUE(test::focusOn(count));
    test::wheelOver(count, -1);
    EXPECT_NE(count->currentIndex(), index);
}

TEST(GeneralTab, AccountButtonsFollowTheSignInState)
{
    struct Case
    {
        bool signedIn;
        bool admin;
        std::optional<QString> email;
        QStringList buttons;
        QString status;
    };
    const Case cases[] = {
        {false,
         false,
         {},
         {QStringLiteral("Sign in"), QStringLiteral("Sign up")},
         QStringLiteral("Not signed in.")},
        {true,
         false,
         QStringLiteral("a@b.c"),
         {QStringLiteral("Sign out"), QStringLiteral("Edit profile"), QStringLiteral("Change password")},
         QStringLiteral("Signed in as a@b.c")},
        {true,
         true,
         {},
         {QStringLiteral("Sign out"), QStringLiteral("Edit profile"), QStringLiteral("Change password"),
          QStringLiteral("Admin: reset user password"), QStringLiteral("Admin: set user role")},
         QStringLiteral("Signed in as (unknown)")},
    };
    // One page runs through all cases in turn, so the buttons of the previous state must also
    // disappear: two, then three, then five, compared in display order.
    PageFixture f;
    for (const Case& c : cases) {
        SettingsValues v;
        v.signedIn = c.signedIn;
        v.isAdmin = c.admin;
        v.accountEmail = c.email;
        f.page.setValues(v);
        QStringList shown;
        for (QPushButton* b : f.page.generalTab()->accountButtons())
            shown.append(b->text());
        EXPECT_EQ(shown, c.buttons);
        EXPECT_EQ(f.page.generalTab()->accountStatus()->text(), c.status);
    }
    // Default values mean signed out, so the first button is the sign-in one. The list is fetched
    // again because the buttons depend on the values just set.
    f.page.setValues({});
    QTest::mouseClick(f.page.generalTab()->accountButtons().first(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return f.calls.log == QStringList{QStringLiteral("signIn")}; }));
}

TEST(GeneralTab, TheEndpointIsSetOnceWhenEditingFinishesAndRebuildsKeepTheTypedText)
{
    PageFixture f;
    SettingsValues v;
    v.backendEndpoint = QStringLiteral("http://x");
    f.page.setValues(v);
    QLineEdit* field = f.page.generalTab()->endpointField();
    EXPECT_EQ(field->text(), QStringLiteral("http://x"));
    EXPECT_FALSE(f.page.generalTab()->plainHttpWarning()->isHidden())
        << "plain http is named beside the field";
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, QStringLiteral("abcde"));
    EXPECT_TRUE(f.calls.endpoints.isEmpty()) << "no keystroke sets it";
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(f.calls.endpoints, (QStringList{QStringLiteral("abcde")}));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(f.calls.endpoints.size(), 1) << "finishing again without a change sets nothing";
    EXPECT_TRUE(f.page.generalTab()->plainHttpWarning()->isHidden());
    // The incoming value differs from both the old endpoint and the typed text, so a field still
    // reading "abcde" shows that setValues did not overwrite the user's input.
    v.backendEndpoint = QStringLiteral("other");
    f.page.setValues(v);
    EXPECT_EQ(field->text(), QStringLiteral("abcde"));
    // A leading blank and an upper-case scheme still count as plain http, while "h:1" has no http
    // scheme and shows no warning.
    field->setText(QStringLiteral(" HTTP://h"));
    EXPECT_FALSE(f.page.generalTab()->plainHttpWarning()->isHidden());
    field->setText(QStringLiteral("h:1"));
    EXPECT_TRUE(f.page.generalTab()->plainHttpWarning()->isHidden());
}

TEST(GeneralTab, ThePlainHttpWarningIsHiddenWhileTheServerIsOnThisMachine)
{
    PageFixture f;
    QLineEdit* field = f.page.generalTab()->endpointField();
    QLabel* warning = f.page.generalTab()->plainHttpWarning();
    for (const char* local :
         {"http://127.0.0.1:8080", "http://localhost", "http://[::1]:9000/api", " HTTP://127.1.2.3 "}) {
        // setText emits textChanged but not editingFinished, so the warning has to follow the text
        // itself, without waiting for Return.
        field->setText(QString::fromLatin1(local));
        EXPECT_TRUE(warning->isHidden()) << local;
    }
    // Near misses that a simple prefix test would let through: 127.0.0.1.example.com is a DNS name
    // that begins like a loopback address, and 1270.0.0.1 merely shares the digits 127.
    for (const char* remote : {"http://10.0.0.2", "http://127.0.0.1.example.com", "http://example.com",
                               "http://[::2]", "http://1270.0.0.1"}) {
        field->setText(QString::fromLatin1(remote));
        EXPECT_FALSE(warning->isHidden()) << remote;
    }
    field->setText(QStringLiteral("https://example.com"));
    EXPECT_TRUE(warning->isHidden());
}

TEST(GeneralTab, ExternalEditorLineAndPicker)
{
    PageFixture f;
    GeneralSettingsTab* tab = f.page.generalTab();
    EXPECT_EQ(tab->editorLine()->text(), QStringLiteral("Using system default editor."));
    EXPECT_FALSE(tab->defaultEditorButton()->isEnabled());

    // Scripted answers for two clicks in order: nullopt plays the cancelled dialog, then a path is
    // chosen.
    f.dialogs.answers = {std::nullopt, QStringLiteral("/usr/bin/vim  ")};
    QTest::mouseClick(tab->chooseEditorButton(), Qt::LeftButton);
    // Waits until the dialog was asked for, otherwise the empty path list below would prove
    // nothing about cancelling.
    EXPECT_TRUE(waitUntil([&] { return f.dialogs.asked.size() == 1; }));
    EXPECT_TRUE(f.calls.editorPaths.isEmpty()) << "a cancelled dialog changes nothing";
    EXPECT_EQ(f.dialogs.asked[0].title, QStringLiteral("Select external editor"));
    QTest::mouseClick(tab->chooseEditorButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return f.calls.editorPaths.size() == 1; }));

    // The recorded path does not reach the page by itself. Handing it over in the values is what
    // changes the line and enables the default-editor button.
    SettingsValues v;
    v.externalEditorPath = QStringLiteral("/usr/bin/vim");
    f.page.setValues(v);
    EXPECT_EQ(tab->editorLine()->text(), QStringLiteral("Using: /usr/bin/vim"));
    ASSERT_TRUE(tab->defaultEditorButton()->isEnabled());
    QTest::mouseClick(tab->defaultEditorButton(), Qt::LeftButton);
    // Going back to the system default is reported through the same action as a choice, with an
    // empty path.
    EXPECT_EQ(f.calls.editorPaths.last(), QString());
}

TEST(AppearanceTab, CustomSectionFollowsTheStyleAndTheSelectedCardIsFramedInPrimary)
{
    PageFixture f;
    f.page.tabs()->setCurrentIndex(1);
    AppearanceSettingsTab* tab = f.page.appearanceTab();
    EXPECT_EQ(tab->customSection(), nullptr);

    // This card is used again after setValues, so the test relies on the picker keeping its cards
    // when the values change.
    AppThemePreviewCard* customLight = tab->picker()->card(AppThemeStyle::CustomLight);
    QTest::mouseClick(customLight, Qt::LeftButton);
    EXPECT_EQ(f.calls.styles, QList<AppThemeStyle>{AppThemeStyle::CustomLight});

    SettingsValues v;
    v.appThemeStyle = AppThemeStyle::CustomLight;
    // The colour is ARGB: the leading FF is the alpha byte, which the seed field leaves out, so
    // 0xFF123456 reads "#123456".
    v.customLightTheme.seedColorArgb = 0xFF123456;
    f.page.setValues(v);
    ASSERT_NE(tab->customSection(), nullptr);
    EXPECT_EQ(tab->customSection()->titleLabel()->text(), QStringLiteral("Custom theme"));
    EXPECT_EQ(tab->customEditor()->seedField()->text(), QStringLiteral("#123456"));
    // The selected card has a frame 2 wide in the theme's primary colour, and the DarkTeal card,
    // which is not selected, has one of 1.
    EXPECT_EQ(customLight->frameWidth(), 2);
    EXPECT_EQ(customLight->frameColor(), AppTheme::of(customLight).colors.primary);
    EXPECT_EQ(tab->picker()->card(AppThemeStyle::DarkTeal)->frameWidth(), 1);
    EXPECT_EQ(tab->picker()->cards().size(), 22);

    v.appThemeStyle = AppThemeStyle::LightTeal;
    f.page.setValues(v);
    EXPECT_EQ(tab->customSection(), nullptr);
}

TEST(AppearanceTab, FontSizeOutsideTheRangeShowsClampedSliderAndItsOwnLabel)
{
    PageFixture f;
    SettingsValues v;
    // 30 lies above the slider's top of 24. The handle stops at 24 while the label keeps the real
    // size.
    v.appFontSize = 30;
    f.page.setValues(v);
    SettingsSlider* slider = f.page.appearanceTab()->fontSize();
    EXPECT_EQ(slider->value(), 24);
    EXPECT_EQ(slider->valueLabel()->text(), QStringLiteral("30"));
    EXPECT_EQ(f.page.appearanceTab()->fontLine()->text(), QStringLiteral("Using system default font."));
    f.page.tabs()->setCurrentIndex(1);
    slider->slider()->setFocus();
    // One step left starts from the clamped position, so 24 becomes 23 and not 29. The single
    // entry also shows that clamping alone reported no new size.
    QTest::keyClick(slider->slider(), Qt::Key_Left);
    EXPECT_EQ(f.calls.appFontSizes, QList<double>{23.0});
}

TEST(TerminalTab, SmartOptionsAreDisabledWhileOffAndTheDelayMovesInFifties)
{
    PageFixture f;
    f.page.tabs()->setCurrentIndex(2);
    TerminalSettingsTab* tab = f.page.terminalTab();
    SettingsValues v;
    v.smartTerminalEnabled = false;
    f.page.setValues(v);
    // With the smart terminal off, the delay and the accept key are locked, but the autocomplete
    // switch stays usable.
    EXPECT_FALSE(tab->suggestionDelay()->isEnabled());
    EXPECT_FALSE(tab->acceptKey()->isEnabled());
    EXPECT_TRUE(tab->smartAutocomplete()->isEnabled());

    v.smartTerminalEnabled = true;
    v.autocompleteDelayMs = 200;
    f.page.setValues(v);
    EXPECT_EQ(tab->suggestionDelay()->valueLabel()->text(), QStringLiteral("200ms"));
    QSlider* slider = tab->suggestionDelay()->slider();
    slider->setFocus();
    // From 200, Right adds one step of 50 and gives 250, then End jumps to the maximum of 1000.
    // Both moves are reported, in that order.
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(f.calls.delays, (QList<int>{250, 1000}));
    EXPECT_EQ(tab->acceptKey()->comboBox()->count(), 4);
    EXPECT_EQ(tab->acceptKey()->currentValue().toString(), QStringLiteral("ArrowRight"));
}

// One submission of the master key dialog: the starting state, what is typed into both fields, and
// the outcome. checks is the expected number of calls to masterKeyOpensStoredSecrets.
struct MasterKeyCase
{
    const char* name;
    bool hasMasterKey;
    const char* key;
    const char* confirm;
    bool checkAnswer;
    const char* error; // "" when the dialog closes and the key is set
    int checks;
};

class MasterKeyDialogCases : public testing::TestWithParam<MasterKeyCase>
{
};

// Types both fields, submits with Return, then follows one of two paths: the key reaches
// setMasterKey, or the dialog stays open with an error and nothing is set.
TEST_P(MasterKeyDialogCases, SubmitSteps)
{
    const MasterKeyCase& c = GetParam();
    PageFixture f;
    f.calls.checkAnswer = c.checkAnswer;
    SettingsValues v;
    v.hasMasterKey = c.hasMasterKey;
    f.page.setValues(v);
    f.page.tabs()->setCurrentIndex(3);
    AdvancedSettingsTab* tab = f.page.advancedTab();
    EXPECT_EQ(tab->masterKeyButton()->text(),
              c.hasMasterKey ? QStringLiteral("Change master key") : QStringLiteral("Set master key"));
    QTest::mouseClick(tab->masterKeyButton(), Qt::LeftButton);
    MasterKeyDialog* dialog = waitForDialog<MasterKeyDialog>(*tab);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->keyField()->echoMode(), QLineEdit::Password);
    QTest::keyClicks(dialog->keyField(), QString::fromUtf8(c.key));
    QTest::keyClicks(dialog->confirmField(), QString::fromUtf8(c.confirm));
    QTest::keyClick(dialog->confirmField(), Qt::Key_Return);
    const QString error = QString::fromUtf8(c.error);
    if (error.isEmpty()) {
        EXPECT_TRUE(waitUntil([&] { return f.calls.masterKeys.size() == 1; }));
        // value(0) yields an empty string on an empty list, so a failed wait above is reported as
        // a mismatch and does not index out of range.
        EXPECT_EQ(f.calls.masterKeys.value(0), QString::fromUtf8(c.key));
    } else {
        // The error is awaited because it can depend on the coroutine that checks the key.
        EXPECT_TRUE(waitUntil([&] { return dialog->errorLabel()->text() == error; }))
            << dialog->errorLabel()->text().toStdString();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(f.calls.masterKeys.isEmpty());
        // After a refusal the dialog must be ready for another try: no longer busy and with its
        // normal button text.
        EXPECT_FALSE(dialog->isBusy());
        EXPECT_EQ(dialog->acceptButton()->text(), QStringLiteral("Save"));
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    }
    EXPECT_EQ(f.calls.checks, c.checks);
}

// Blank-only keys count as empty, yet blanks around a real key matter: "key" and "key " do not
// match, and " other " is passed on unchanged. In the last case the stub would refuse the key, but
// one is already set, so it is not asked and the change succeeds. The case name becomes part of
// the test name, so it must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, MasterKeyDialogCases,
    testing::Values(
        MasterKeyCase{"empty", false, "", "", true, "Master key cannot be empty.", 0},
        MasterKeyCase{"blanks", false, "   ", "   ", true, "Master key cannot be empty.", 0},
        MasterKeyCase{"trailingBlankDiffers", false, "key", "key ", true, "Master keys do not match.", 0},
        MasterKeyCase{"firstKeyOnAFreshVault", false, "new key", "new key", true, "", 1},
        MasterKeyCase{
            "firstKeyThatOpensNothing", false, "wrong", "wrong", false,
            "This master key does not match your existing encrypted data.\nIf you already use Velkor on "
            "another device, enter the same master key.",
            1},
        MasterKeyCase{"changeIsNotChecked", true, " other ", " other ", false, "", 0}),
    [](const testing::TestParamInfo<MasterKeyCase>& info) { return std::string(info.param.name); });

TEST(AdvancedTab, ExportDialogStartsClearedEachTime)
{
    PageFixture f;
    f.page.tabs()->setCurrentIndex(3);
    AdvancedSettingsTab* tab = f.page.advancedTab();
    QTest::mouseClick(tab->exportSettingsButton(), Qt::LeftButton);
    ExportSettingsDialog* dialog = waitForDialog<ExportSettingsDialog>(*tab);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->includeMasterKeyBox()->isChecked());
    // Space toggles the box from the keyboard, so the first export includes the master key.
    QTest::keyClick(dialog->includeMasterKeyBox(), Qt::Key_Space);
    QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return f.calls.exportIncludes.size() == 1; }));
    // The first dialog must be gone before the button is clicked again, or waitForDialog could
    // return it in place of the new one.
    EXPECT_TRUE(waitUntil([&] { return noneShown<ExportSettingsDialog>(*tab); }));

    QTest::mouseClick(tab->exportSettingsButton(), Qt::LeftButton);
    dialog = waitForDialog<ExportSettingsDialog>(*tab);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->includeMasterKeyBox()->isChecked());
    QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return f.calls.exportIncludes.size() == 2; }));
    // The second export ran without touching the box, so true followed by false shows the earlier
    // tick was not carried over.
    EXPECT_EQ(f.calls.exportIncludes, (QList<bool>{true, false}));
}

TEST(AdvancedTab, BackupButtonsConfirmFirstAndCancelStartsNothing)
{
    struct Case
    {
        // A pointer to the getter lets one loop click a different button for each row.
        QPushButton* (AdvancedSettingsTab::*button)() const;
        const char* title;
        const char* action;
        const char* operation;
    };
    const Case cases[] = {
        {&AdvancedSettingsTab::importSettingsButton, "Import settings?", "Import", "importSettings"},
        {&AdvancedSettingsTab::exportHostsButton, "Export hosts with plaintext passwords?",
         "Export plaintext", "exportHostsPlaintext"},
        {&AdvancedSettingsTab::importHostsButton, "Import hosts?", "Import", "importHosts"},
        {&AdvancedSettingsTab::reportIssueButton, "Export diagnostics report?", "Export report",
         "exportDiagnosticsReport"},
    };
    PageFixture f;
    f.page.tabs()->setCurrentIndex(3);
    AdvancedSettingsTab* tab = f.page.advancedTab();
    for (const Case& c : cases) {
        // Cancel runs first, then confirm, on the same page, so a cancelled dialog must also leave
        // the button usable.
        for (const bool confirm : {false, true}) {
            f.calls.log.clear();
            QTest::mouseClick((tab->*c.button)(), Qt::LeftButton);
            ConfirmDialog* dialog = waitForDialog<ConfirmDialog>(*tab);
            ASSERT_NE(dialog, nullptr) << c.title;
            EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(c.title));
            EXPECT_EQ(dialog->actionButton()->text(), QString::fromUtf8(c.action));
            QTest::mouseClick(confirm ? dialog->actionButton() : dialog->cancelButton(), Qt::LeftButton);
            EXPECT_TRUE(waitUntil([&] { return noneShown<ConfirmDialog>(*tab); }));
            // Gives events still queued after the dialog closed a chance to run, so an operation
            // started late on cancel would show up in the log before it is compared.
            QCoreApplication::processEvents();
            EXPECT_EQ(f.calls.log, confirm ? QStringList{QString::fromUtf8(c.operation)} : QStringList{})
                << c.title;
        }
    }
    f.calls.log.clear();
    // The update check starts straight from the click, with no confirmation in between.
    QTest::mouseClick(tab->checkUpdatesButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return f.calls.log == QStringList{QStringLiteral("checkForUpdates")}; }));
}

TEST(TrustedHostKeys, SortedRemovableAndClearedOnlyAfterConfirming)
{
    PageFixture f;
    f.page.tabs()->setCurrentIndex(3);
    TrustedHostKeysSection* section = f.page.advancedTab()->trustedHostKeys();
    EXPECT_TRUE(section->introLabel()->text().startsWith(QStringLiteral("No trusted host keys yet.")));
    EXPECT_TRUE(section->clearAllButton()->isHidden());

    SettingsValues v;
    // The hosts are given with bhost first and must be listed with ahost first.
    v.knownHosts = {{QStringLiteral("bhost:22"), QStringLiteral("SHA256:b")},
                    {QStringLiteral("ahost:22"), QStringLiteral("SHA256:a")}};
    f.page.setValues(v);
    EXPECT_EQ(section->listedIds(), (QStringList{QStringLiteral("ahost:22"), QStringLiteral("bhost:22")}));
    EXPECT_EQ(section->removeButton(QStringLiteral("ahost:22"))->toolTip(), QStringLiteral("Remove"));
    // Removing a single key needs no confirmation, and the save is expected by the time the click
    // returns, so there is no wait.
    QTest::mouseClick(section->removeButton(QStringLiteral("ahost:22")), Qt::LeftButton);
    ASSERT_EQ(f.calls.knownHosts.size(), 1);
    // The action receives the whole remaining map, not the id that was removed.
    EXPECT_EQ(f.calls.knownHosts[0].keys(), QStringList{QStringLiteral("bhost:22")});

    // The page still holds both hosts here, because the stub did not feed the shortened map back.
    QTest::mouseClick(section->clearAllButton(), Qt::LeftButton);
    ConfirmDialog* dialog = waitForDialog<ConfirmDialog>(*section);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Clear all trusted host keys?"));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return noneShown<ConfirmDialog>(*section); }));
    // Still the one save from the removal, so cancelling saved nothing.
    EXPECT_EQ(f.calls.knownHosts.size(), 1);

    QTest::mouseClick(section->clearAllButton(), Qt::LeftButton);
    dialog = waitForDialog<ConfirmDialog>(*section);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->actionButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return f.calls.knownHosts.size() == 2; }));
    // Clearing goes through the same save action as removing, with an empty map.
    EXPECT_TRUE(f.calls.knownHosts[1].isEmpty());
}

} // namespace velkor::test
