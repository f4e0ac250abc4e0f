/*
 * Opens the host editor dialog over a test window and works it through clicks, typing and
 * drop-down choices, then checks the values it returns. Opening starts a task that finishes when
 * the dialog is saved or dismissed, so a test either saves and reads the result or cancels and
 * expects none. Controls are found by their visible labels, which makes those texts part of what
 * is tested. The cases cover validation, defaults that follow the connection type, values cleared
 * or kept when the type changes, tags, and a full round trip for every type. A last test checks
 * which tag colours count as dark.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QToolButton>

#include "VaultTestSupport.h"
#include "support/WidgetInput.h"
#include "vault/CollapsibleSection.h"
#include "vault/HostEditorDialog.h"
#include "vault/HostTagEditor.h"
#include "vault/TagColors.h"
#include "widgets/SwitchButton.h"

namespace velkor {
namespace {

using test::choose;
using test::click;
using test::control;
using test::typeInto;

// The drop-down shows the names while the result carries the ids, so choosing "Lab" must return
// "g2".
const QList<HostGroup> kGroups{HostGroup({.id = QStringLiteral("g1"), .name = QStringLiteral("Prod")}),
                               HostGroup({.id = QStringLiteral("g2"), .name = QStringLiteral("Lab")})};
// Choosing "CI" must return "k2". The id "k-missing" used further down is deliberately not in this
// list.
const QList<SshKey> kKeys{SshKey({.id = QStringLiteral("k1"), .name = QStringLiteral("Laptop")}),
                          SshKey({.id = QStringLiteral("k2"), .name = QStringLiteral("CI")})};

// One opening of the editor over a window, driven like a person drives it.
struct Editor
{
    // Must stay the first member: the task's initialiser already uses it as the dialog's parent.
    test::TestWindow window;
    // Can be awaited once only, since awaiting moves it out. A test ends it through save() or by
    // awaiting it after a cancel.
    QCoro::Task<std::optional<HostEditorResult>> task;
    HostEditorDialog* dialog = nullptr;

    // Starting the task opens the dialog, so the body can look it up straight away.
    explicit Editor(HostEditorResult initial = {}, QList<HostGroup> groups = kGroups)
        : task(showHostEditor(&window.window, QStringLiteral("New host"), std::move(groups), kKeys,
                              std::move(initial)))
    {
        dialog = test::openDialog<HostEditorDialog>();
        // EXPECT rather than ASSERT, because ASSERT contains a return statement that a constructor
        // does not allow.
        EXPECT_NE(dialog, nullptr);
    }

    QLineEdit* field(const char* label) { return control<QLineEdit>(dialog, QString::fromUtf8(label)); }
    QComboBox* choice(const char* label) { return control<QComboBox>(dialog, QString::fromUtf8(label)); }
    SwitchButton* toggle(const char* label)
    {
        return control<SwitchButton>(dialog, QString::fromUtf8(label));
    }
    // Returns an empty string both for a hidden error line and for no error line at all, so an
    // empty answer does not prove that the field has one.
    QString errorAt(const char* label)
    {
        // The error line sits in the same form field as the control.
        QWidget* c = control(dialog, QString::fromUtf8(label));
        // Climbs from the control and stops at the nearest ancestor with an error line as a direct
        // child. A deep search would, further up, pick up the line of another field.
        for (QWidget* w = c; w; w = w->parentWidget()) {
            if (auto* err = w->findChild<QLabel*>(QStringLiteral("fieldError"), Qt::FindDirectChildrenOnly))
                return err->isVisible() ? err->text() : QString();
        }
        return {};
    }
    // Fills the two fields that start empty and are mandatory. The port is left out because it
    // opens with a default.
    void fillRequired()
    {
        typeInto(field("Connection name"), QStringLiteral("Web"));
        typeInto(field("Address / Hostname"), QStringLiteral("10.0.0.5"));
    }
    // Use it only where the form is expected to be valid: if the dialog refuses to close, the task
    // has no answer to wait for. It works once per Editor.
    std::optional<HostEditorResult> save()
    {
        click(dialog->saveButton());
        return test::await(std::move(task));
    }
    void openSection(CollapsibleSection* section)
    {
        // The header toggles, so clicking it on an open section would close it.
        if (!section->isExpanded())
            click(section->header());
    }
};

TEST(HostEditor, IncompleteFormStaysOpenWithWhatWasTypedAndNamesTheMissingFields)
{
    Editor e;
    // Three blanks must count as empty, just like the untouched address field.
    typeInto(e.field("Connection name"), QStringLiteral("   "));
    typeInto(e.field("User"), QStringLiteral("root"));
    typeInto(e.field("Password (optional)"), QStringLiteral("s3cret"));
    // Clicks the button directly, because save() would wait for an answer that an incomplete form
    // does not give and would use up the task needed below.
    click(e.dialog->saveButton());
    ASSERT_TRUE(e.dialog->isVisible()) << "an incomplete form is not dropped";
    EXPECT_EQ(e.errorAt("Connection name"), QStringLiteral("Enter a connection name."));
    EXPECT_EQ(e.errorAt("Address / Hostname"), QStringLiteral("Enter an address or hostname."));
    // The port already holds a valid default, so it gets no mark.
    EXPECT_EQ(e.errorAt("Port"), QString());
    EXPECT_EQ(e.field("User")->text(), QStringLiteral("root"));
    EXPECT_EQ(e.field("Password (optional)")->text(), QStringLiteral("s3cret"));

    // The surrounding blanks are there to be trimmed on saving: "  Web  " comes back as "Web" and
    // " db.local " as "db.local".
    typeInto(e.field("Connection name"), QStringLiteral("  Web  "));
    EXPECT_EQ(e.errorAt("Connection name"), QString()) << "typing clears the mark";
    typeInto(e.field("Address / Hostname"), QStringLiteral(" db.local "));
    const std::optional<HostEditorResult> result = e.save();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->title, QStringLiteral("Web"));
    EXPECT_EQ(result->host, QStringLiteral("db.local"));
    EXPECT_EQ(result->username, QStringLiteral("root"));
}

TEST(HostEditor, CancelAndEscapeAnswerNothing)
{
    {
        Editor e;
        // The form is made valid first, so the empty answer can come only from the cancel and not
        // from missing fields.
        e.fillRequired();
        click(e.dialog->cancelButton());
        EXPECT_FALSE(test::await(std::move(e.task)));
    }
    {
        Editor e;
        e.fillRequired();
        QTest::keyClick(e.dialog, Qt::Key_Escape);
        EXPECT_FALSE(test::await(std::move(e.task)));
    }
}

TEST(HostEditor, WheelOverAnUnfocusedDropDownScrollsTheFormAndChangesNothing)
{
    Editor e;
    // Lowers the height and keeps the width, so that the form overflows and gets a vertical range
    // to scroll.
    e.dialog->resize(e.dialog->width(), 360);
    auto* scroll = e.dialog->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the form must be taller than its window for this test";
    QComboBox* routing = e.choice("App Tunnel routing");
    // Puts the focus elsewhere first; the behaviour checked next depends on the drop-down not
    // having it.
    ASSERT_TRUE(test::focusOn(e.field("Connection name")));
    const int before = routing->currentIndex();

    // A step of -1 turns the wheel down and raises the bar's value; a step of 1 turns it back up.
    test::wheelOver(routing, -1);
    EXPECT_EQ(routing->currentIndex(), before);
    EXPECT_GT(bar->value(), 0) << "the form scrolls instead";
    EXPECT_FALSE(routing->hasFocus()) << "the wheel gives no focus";
    const int scrolled = bar->value();
    test::wheelOver(routing, 1);
    EXPECT_EQ(routing->currentIndex(), before);
    EXPECT_LT(bar->value(), scrolled);

    // Once the user chose to work in it, the drop-down takes the wheel.
    ASSERT_TRUE(test::focusOn(routing));
    const int barAt = bar->value();
    test::wheelOver(routing, -1);
    // Needs an entry below the starting one: on the last entry a downward step would leave the
    // index alone and fail this check.
    EXPECT_NE(routing->currentIndex(), before);
    EXPECT_EQ(bar->value(), barAt);
}

TEST(HostEditor, PortIsCheckedAtTheField)
{
    struct Case
    {
        const char* typed;
        std::optional<qint64> saved; // none: the form stays open with an error at the port
    };
    // Blanks around a number are ignored and an empty field falls back to the default 22. The
    // limits are tried on both sides: 1 and 65535 pass, 0 and 65536 fail. "22.5" has to be
    // refused, not cut down to 22.
    const Case cases[] = {
        {" 2222 ", 2222},
        {"", 22},
        {"1", 1},
        {"65535", 65535},
        {"0", std::nullopt},
        {"65536", std::nullopt},
        {"ssh", std::nullopt},
        {"-5", std::nullopt},
        {"22.5", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A new editor for each row, since saving or cancelling closes the dialog.
        Editor e;
        e.fillRequired();
        typeInto(e.field("Port"), QString::fromUtf8(c.typed));
        if (c.saved) {
            EXPECT_EQ(e.errorAt("Port"), QString());
            const std::optional<HostEditorResult> result = e.save();
            ASSERT_TRUE(result);
            EXPECT_EQ(result->port, *c.saved);
        } else {
            // Save has not been clicked yet, so the check must run while typing.
            EXPECT_EQ(e.errorAt("Port"), QStringLiteral("Enter a port from 1 to 65535.")) << "shown as typed";
            // Read whole: the line is as wide as its text, not cut to the port's column.
            auto* line = e.dialog->findChild<QLabel*>(QStringLiteral("fieldError"));
            // Several fields have a line of this name, and the first one found may be hidden. The
            // port is the one field in error, so the visible line is its own.
            for (QLabel* l : e.dialog->findChildren<QLabel*>(QStringLiteral("fieldError")))
                if (l->isVisible())
                    line = l;
            ASSERT_NE(line, nullptr);
            // Lets the pending layout run, as the sizes read below are stale until then.
            QCoreApplication::processEvents();
            EXPECT_GE(line->width(), line->fontMetrics().horizontalAdvance(line->text()));
            EXPECT_GE(line->height(), line->fontMetrics().height());
            // The refused save must leave the typed text as it was, so the user can correct it.
            // Cancelling afterwards finishes the task.
            click(e.dialog->saveButton());
            EXPECT_TRUE(e.dialog->isVisible());
            EXPECT_EQ(e.field("Port")->text(), QString::fromUtf8(c.typed));
            click(e.dialog->cancelButton());
            EXPECT_FALSE(test::await(std::move(e.task)));
        }
    }
}

TEST(HostEditor, KindChangeMovesDefaultsButKeepsWhatTheUserChose)
{
    Editor e;
    EXPECT_EQ(e.choice("OS")->currentText(), QStringLiteral("Linux")) << "unknown opens as the kind's OS";
    // Port and OS have not been touched yet, so they follow the type: 22 and Linux become 3389 and
    // Windows, and go back again with SSH.
    choose(e.choice("Type"), QStringLiteral("RDP"));
    EXPECT_EQ(e.field("Port")->text(), QStringLiteral("3389"));
    EXPECT_EQ(e.choice("OS")->currentText(), QStringLiteral("Windows"));
    choose(e.choice("Type"), QStringLiteral("SSH"));
    EXPECT_EQ(e.field("Port")->text(), QStringLiteral("22"));
    EXPECT_EQ(e.choice("OS")->currentText(), QStringLiteral("Linux"));

    // From here on both values are the user's own, and no change of type may replace them.
    typeInto(e.field("Port"), QStringLiteral("2200"));
    choose(e.choice("OS"), QStringLiteral("macOS"));
    // The round passes types with other default ports, such as 3389 for RDP and 21 for FTP, and
    // ends on SSH, so coming back must not restore 22 either.
    for (const char* kind : {"RDP", "Telnet", "FTP", "SSH"}) {
        choose(e.choice("Type"), QString::fromUtf8(kind));
        EXPECT_EQ(e.field("Port")->text(), QStringLiteral("2200")) << kind;
        EXPECT_EQ(e.choice("OS")->currentText(), QStringLiteral("macOS")) << kind;
    }
    e.fillRequired();
    const std::optional<HostEditorResult> result = e.save();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->port, 2200);
    EXPECT_EQ(result->os, HostOs::Macos);
}

TEST(HostEditor, LeavingTheSshKindsClearsTheSshChoices)
{
    Editor e;
    // Sets a value in each SSH control, so that the checks after the round trip can tell a cleared
    // control from one that was never set.
    choose(e.choice("SSH key (optional)"), QStringLiteral("Laptop"));
    e.openSection(e.dialog->sshSection());
    click(e.toggle("Legacy compatibility mode"));
    choose(e.choice("Preferred KEX (optional)"), QStringLiteral("diffie-hellman-group1-sha1"));
    choose(e.choice("Preferred cipher (optional)"), QStringLiteral("3des-cbc"));

    // Telnet has no SSH options, so this step is where the choices are lost. Returning to SSH
    // below must not bring them back.
    choose(e.choice("Type"), QStringLiteral("Telnet"));
    EXPECT_FALSE(e.choice("SSH key (optional)")->isVisible());
    choose(e.choice("Type"), QStringLiteral("SSH"));
    EXPECT_FALSE(e.dialog->sshSection()->isExpanded()) << "a section that reappears starts collapsed";
    EXPECT_EQ(e.choice("SSH key (optional)")->currentText(), QStringLiteral("Password only"));
    // The section came back collapsed and has to be opened again before its controls are read.
    e.openSection(e.dialog->sshSection());
    EXPECT_FALSE(e.toggle("Legacy compatibility mode")->isChecked());
    EXPECT_EQ(e.choice("Preferred KEX (optional)")->currentText(), QStringLiteral("Default"));
    EXPECT_EQ(e.choice("Preferred cipher (optional)")->currentText(), QStringLiteral("Default"));

    e.fillRequired();
    const std::optional<HostEditorResult> result = e.save();
    ASSERT_TRUE(result);
    // No key is an absent value, whereas no preferred KEX is an empty string. The two are not
    // interchangeable for whoever reads the result.
    EXPECT_FALSE(result->sshKeyId);
    EXPECT_FALSE(result->sshLegacyCompat);
    EXPECT_EQ(result->sshPreferredKex, QString());
}

TEST(HostEditor, FtpTlsSwitchesExcludeEachOtherAndSurviveKindChanges)
{
    Editor e;
    choose(e.choice("Type"), QStringLiteral("FTP"));
    EXPECT_EQ(e.field("Port")->text(), QStringLiteral("21"));
    e.openSection(e.dialog->ftpSection());
    // These pointers are used again after the type has changed twice, so the dialog must hide its
    // FTP controls and not rebuild them.
    SwitchButton* explicitTls = e.toggle("Use explicit TLS (FTPS)");
    SwitchButton* implicitTls = e.toggle("Use implicit TLS (FTPS, port 990)");
    SwitchButton* insecure = e.toggle("Allow insecure TLS certificates");
    QLineEdit* domain = e.field("TLS domain (optional)");
    // Both depend on a TLS mode being on, and a new form has none.
    EXPECT_FALSE(insecure->isEnabled());
    EXPECT_FALSE(domain->isEnabled());

    click(explicitTls);
    EXPECT_TRUE(insecure->isEnabled());
    EXPECT_TRUE(domain->isEnabled());
    click(insecure);
    typeInto(domain, QStringLiteral(" files.example.org "));

    // SFTP hides the FTP section, but unlike the SSH choices its values must still be there on
    // return.
    choose(e.choice("Type"), QStringLiteral("SFTP"));
    EXPECT_FALSE(e.dialog->ftpSection()->isVisible());
    choose(e.choice("Type"), QStringLiteral("FTP"));
    e.openSection(e.dialog->ftpSection());
    EXPECT_TRUE(explicitTls->isChecked()) << "FTP values survive every kind change";
    EXPECT_TRUE(insecure->isChecked());

    // Switching implicit TLS on turns explicit off in the same click. Insecure stays on because
    // one TLS mode is still active.
    click(implicitTls);
    EXPECT_FALSE(explicitTls->isChecked());
    EXPECT_TRUE(insecure->isChecked());
    EXPECT_FALSE(domain->isEnabled()) << "only explicit TLS takes a domain";
    EXPECT_EQ(domain->text(), QStringLiteral(" files.example.org "));
    EXPECT_EQ(e.field("Port")->text(), QStringLiteral("21")) << "the switches leave the port alone";

    // The second click turns implicit TLS off again, which leaves no mode at all.
    click(implicitTls);
    EXPECT_FALSE(insecure->isChecked()) << "no TLS mode left: insecure goes off";
    EXPECT_FALSE(insecure->isEnabled());

    // The third click turns implicit TLS back on. Insecure was reset in between and must not
    // return with it, which the saved result confirms.
    click(implicitTls);
    e.fillRequired();
    const std::optional<HostEditorResult> result = e.save();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->ftpImplicitTls);
    EXPECT_FALSE(result->ftpUseExplicitTls);
    EXPECT_FALSE(result->ftpAllowInsecureTls);
    // The field still showed the blanks around the domain, so they are trimmed on saving.
    EXPECT_EQ(result->ftpTlsDomain, QStringLiteral("files.example.org")) << "disabled, yet kept and returned";
}

TEST(HostEditor, MissingGroupOpensAsNoGroupAndStoredValuesAreKept)
{
    HostEditorResult initial;
    initial.title = QStringLiteral("Old");
    initial.host = QStringLiteral("old.local");
    // An unknown group is dropped on saving, while the unknown key below keeps its id and is
    // returned unchanged.
    initial.groupId = QStringLiteral("gone");
    // A password may begin or end with blanks, so it must come back untrimmed, unlike the title
    // and the host.
    initial.password = QStringLiteral("  pass with blanks  ");
    initial.sshKeyId = QStringLiteral("k-missing");
    initial.sshPreferredKex = QStringLiteral("curve25519-sha256");
    initial.tags = {HostTag(QStringLiteral("a"), 0xFFF44336)};
    Editor e(initial);
    EXPECT_EQ(e.choice("Group")->currentText(), QStringLiteral("No group"));
    // Compares the entry's data and not its text, because the stored id is what has to survive.
    EXPECT_EQ(e.choice("SSH key (optional)")->currentData().toString(), QStringLiteral("k-missing"));
    e.openSection(e.dialog->sshSection());
    EXPECT_EQ(e.choice("Preferred KEX (optional)")->currentText(), QStringLiteral("curve25519-sha256"));
    const std::optional<HostEditorResult> result = e.save();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->groupId);
    EXPECT_EQ(result->password, QStringLiteral("  pass with blanks  "));
    EXPECT_EQ(result->sshKeyId, QStringLiteral("k-missing"));
    EXPECT_EQ(result->sshPreferredKex, QStringLiteral("curve25519-sha256"));
    ASSERT_EQ(result->tags.size(), 1);
    // No OS was set in the initial values, so opening the form and saving it turns that into the
    // default for the type.
    EXPECT_EQ(result->os, HostOs::Linux);
}

TEST(HostEditor, TagsTakeTheChosenColourAndCanBeRemoved)
{
    Editor e;
    HostTagEditor* tags = e.dialog->tagEditor();
    QLineEdit* add = e.field("Add tag");
    // The blank text also shows that Return with nothing to add leaves the list as it is.
    typeInto(add, QStringLiteral("   "));
    QTest::keyClick(add, Qt::Key_Return);
    EXPECT_TRUE(tags->tags().isEmpty()) << "a blank field adds nothing";

    typeInto(add, QStringLiteral(" prod "));
    QTest::keyClick(add, Qt::Key_Return);
    // The swatches are addressed by position below, so a changed palette has to be reflected here
    // and in the index used for red.
    ASSERT_EQ(tags->swatches().size(), 19);
    click(tags->swatches().at(1)); // red
    typeInto(add, QStringLiteral("db"));
    // The text field and the button share this label; the requested widget type tells them apart.
    click(control<QAbstractButton>(tags, QStringLiteral("Add tag")));
    // Red is not chosen again, yet this tag must be red too: the chosen colour stays in force for
    // the tags that follow.
    typeInto(add, QStringLiteral("db"));
    QTest::keyClick(add, Qt::Key_Return);
    EXPECT_EQ(add->text(), QString());
    ASSERT_EQ(tags->tags().size(), 3) << "names may repeat";
    EXPECT_EQ(tags->tags().at(0).name(), QStringLiteral("prod"));
    // The first tag was added before a swatch was clicked, so it carries the default grey.
    EXPECT_EQ(tags->tags().at(0).colorValue(), 0xFF9E9E9E);
    EXPECT_EQ(tags->tags().at(1).colorValue(), 0xFFF44336);

    // Lets the tag row settle so that the new remove buttons have their final places before one is
    // clicked.
    QCoreApplication::processEvents();
    // The list is prod, db, db at this point. Removing index 1 leaves prod and the later db, which
    // is why two tags are expected with red at index 1.
    click(tags->removeButtons().at(1));
    QCoreApplication::processEvents();
    e.fillRequired();
    const std::optional<HostEditorResult> result = e.save();
    ASSERT_TRUE(result);
    ASSERT_EQ(result->tags.size(), 2);
    EXPECT_EQ(result->tags.at(0).name(), QStringLiteral("prod"));
    EXPECT_EQ(result->tags.at(1).name(), QStringLiteral("db"));
    EXPECT_EQ(result->tags.at(1).colorValue(), 0xFFF44336) << "a tag keeps the colour it was added with";
}

// The colour row fits the dialog: every swatch can be seen and clicked without scrolling, and a
// narrower editor wraps them onto more lines.
TEST(HostEditor, TagSwatchesFitTheDialogAndWrapWhenNarrow)
{
    Editor e;
    HostTagEditor* tags = e.dialog->tagEditor();
    QCoreApplication::processEvents();
    // Counts the distinct top edges, which equals the number of lines, and checks on the way that
    // each swatch lies fully inside the editor.
    const auto rowsOfSwatches = [&] {
        QSet<int> rows;
        for (QAbstractButton* swatch : tags->swatches()) {
            // Converts the swatch's corner into the editor's coordinates, since its own position
            // is relative to its direct parent.
            const QRect place(swatch->mapTo(tags, QPoint()), swatch->size());
            EXPECT_TRUE(tags->rect().contains(place)) << place.x() << "," << place.y();
            EXPECT_TRUE(swatch->isVisible());
            rows.insert(place.y());
        }
        return rows.size();
    };
    EXPECT_TRUE(tags->findChildren<QScrollBar*>().isEmpty());
    // The count is ignored because the dialog's width decides it; the call is made for the checks
    // inside.
    rowsOfSwatches();

    // An editor only as wide as ten swatches holds them on two lines.
    const int narrow = 10 * 24 + 9 * 8;
    // Has no parent, so its width is the one set here and not one given by a dialog's layout.
    HostTagEditor alone({});
    alone.resize(narrow, 300);
    alone.show();
    QCoreApplication::processEvents();
    QSet<int> lines;
    for (QAbstractButton* swatch : alone.swatches()) {
        const QRect place(swatch->mapTo(&alone, QPoint()), swatch->size());
        EXPECT_TRUE(alone.rect().contains(place)) << place.x() << "," << place.y();
        lines.insert(place.y());
    }
    EXPECT_EQ(lines.size(), 2);
}

TEST(HostEditor, EveryKindWithEveryOption)
{
    for (ConnectionKind kind : allConnectionKinds()) {
        SCOPED_TRACE(enumLabel(kind).toStdString());
        Editor e;
        // The type goes first, because a later change would clear the SSH choices made below.
        choose(e.choice("Type"), enumLabel(kind));
        choose(e.choice("OS"), QStringLiteral("Debian"));
        typeInto(e.field("Connection name"), QStringLiteral("Host ") + enumLabel(kind));
        choose(e.choice("Smart Autocomplete"), QStringLiteral("Disabled"));
        choose(e.choice("App Tunnel routing"), enumLabel(AppTunnelRoutingMode::Require));
        typeInto(e.field("Address / Hostname"), QStringLiteral("h.example"));
        typeInto(e.field("User"), QStringLiteral("ops"));
        typeInto(e.field("Port"), QStringLiteral("4000"));
        typeInto(e.field("Password (optional)"), QStringLiteral("pw"));
        // Docker belongs here with SSH and SFTP: all three show the key field and return the SSH
        // options.
        const bool ssh =
            kind == ConnectionKind::Ssh || kind == ConnectionKind::Sftp || kind == ConnectionKind::Docker;
        // Asks whether the control is shown within the dialog, whatever the state of the dialog
        // itself.
        EXPECT_EQ(e.choice("SSH key (optional)")->isVisibleTo(e.dialog), ssh);
        EXPECT_EQ(e.dialog->ftpSection()->isVisibleTo(e.dialog), kind == ConnectionKind::Ftp);
        if (ssh) {
            choose(e.choice("SSH key (optional)"), QStringLiteral("CI"));
            e.openSection(e.dialog->sshSection());
            click(e.toggle("Legacy compatibility mode"));
            choose(e.choice("Preferred KEX (optional)"), QStringLiteral("diffie-hellman-group14-sha1"));
            choose(e.choice("Preferred cipher (optional)"), QStringLiteral("aes256-cbc"));
        }
        if (kind == ConnectionKind::Ftp) {
            e.openSection(e.dialog->ftpSection());
            // Must come before the insecure switch and the domain, which stay disabled until
            // explicit TLS is on.
            click(e.toggle("Use explicit TLS (FTPS)"));
            click(e.toggle("Allow insecure TLS certificates"));
            choose(e.choice("Data connection mode"), enumLabel(FtpDataMode::Active));
            click(e.toggle("Passive NAT workaround"));
            typeInto(e.field("TLS domain (optional)"), QStringLiteral("tls.example"));
        }
        typeInto(e.field("Subtitle (optional)"), QStringLiteral(" edge "));
        choose(e.choice("Group"), QStringLiteral("Lab"));
        typeInto(e.field("Add tag"), QStringLiteral("t1"));
        // The form is complete here, so Return must add the tag and not save the dialog; otherwise
        // the saved result would lack it.
        QTest::keyClick(e.field("Add tag"), Qt::Key_Return);

        const std::optional<HostEditorResult> r = e.save();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->kind, kind);
        EXPECT_EQ(r->os, HostOs::Debian);
        EXPECT_EQ(r->title, QStringLiteral("Host ") + enumLabel(kind));
        // An optional holding false differs from an empty one: "Disabled" is a choice of its own
        // and not the same as leaving it unset.
        EXPECT_EQ(r->enableSmartAutocomplete, std::optional<bool>(false));
        EXPECT_EQ(r->appTunnelMode, std::optional(AppTunnelRoutingMode::Require));
        EXPECT_EQ(r->host, QStringLiteral("h.example"));
        EXPECT_EQ(r->username, QStringLiteral("ops"));
        EXPECT_EQ(r->port, 4000);
        EXPECT_EQ(r->password, QStringLiteral("pw"));
        EXPECT_EQ(r->subtitle, QStringLiteral("edge"));
        EXPECT_EQ(r->groupId, QStringLiteral("g2"));
        ASSERT_EQ(r->tags.size(), 1);
        // Types outside the SSH group must return no key at all, not an empty id.
        EXPECT_EQ(r->sshKeyId, ssh ? std::optional<QString>(QStringLiteral("k2")) : std::nullopt);
        EXPECT_EQ(r->sshLegacyCompat, ssh);
        EXPECT_EQ(r->sshPreferredKex, ssh ? QStringLiteral("diffie-hellman-group14-sha1") : QString());
        EXPECT_EQ(r->sshPreferredCipher, ssh ? QStringLiteral("aes256-cbc") : QString());
        const bool ftp = kind == ConnectionKind::Ftp;
        EXPECT_EQ(r->ftpUseExplicitTls, ftp);
        EXPECT_EQ(r->ftpAllowInsecureTls, ftp);
        // Types other than FTP must return the default, Passive, as their data mode.
        EXPECT_EQ(r->ftpDataMode, ftp ? FtpDataMode::Active : FtpDataMode::Passive);
        EXPECT_EQ(r->ftpPassiveNatWorkaround, ftp);
        EXPECT_EQ(r->ftpTlsDomain, ftp ? QStringLiteral("tls.example") : QString());
    }
}

TEST(TagColors, WhiteTextOnDarkColoursByRelativeLuminance)
{
    struct Case
    {
        quint32 argb;
        bool dark;
    };
    // By the usual relative luminance formula, red 0xFFF44336 comes to about 0.24 and counts as
    // dark, while grey 0xFF9E9E9E comes to about 0.34 and counts as light. The limit therefore has
    // to lie between these two, and moving it past either one changes the text colour on that tag.
    for (const Case c :
         {Case{0xFF000000, true}, Case{0xFFFFFFFF, false}, Case{0xFFF44336, true}, Case{0xFFFFEB3B, false},
          Case{0xFF9E9E9E, false}, Case{0xFF3F51B5, true}, Case{0xFFCDDC39, false}, Case{0xFF795548, true}})
        EXPECT_EQ(isDarkTagColor(tagColor(c.argb)), c.dark) << std::hex << c.argb;
}

} // namespace
} // namespace velkor
