/*
 * Drives a theme editor widget through typed keys, button clicks and imported files, and checks
 * the hex colours and JSON theme text behind it. EditorFixture collects the themes the editor
 * reports and feeds them back, so a test can compare the reported value with the normalised text
 * on screen. File dialogs are scripted: a path goes into dialogs.answers before the click on
 * import or export. The outcome is then polled with waitUntil, since it may come after the click
 * has returned.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "OutOfRangeImportFiles.h"
#include "ScriptedFileDialogs.h"
#include "core/storage/CustomAppThemeFile.h"
#include "settings/ColorSwatch.h"
#include "settings/CustomAppThemeEditor.h"
#include "settings/SettingsControls.h"
#include "support/TestSupport.h"
#include "widgets/SnackBar.h"

namespace velkor::test {

using CustomAppThemeFile::formatHexColor;
using CustomAppThemeFile::parseHexColor;

TEST(HexColor, FormatsSixUpperCaseDigitsAndParsesSixOrEight)
{
    // Formatting drops the top alpha byte, so 0x80000001 becomes #000001 and the text alone cannot
    // restore a translucent colour.
    EXPECT_EQ(formatHexColor(0xFF00A0FF), QStringLiteral("#00A0FF"));
    EXPECT_EQ(formatHexColor(0x80000001), QStringLiteral("#000001"));
    struct Case
    {
        const char* text;
        // An empty optional means the text is rejected. The 64-bit type keeps values such as
        // 0xFF00A0FF positive.
        std::optional<qint64> argb;
    };
    // Six digits gain an FF alpha and eight are read alpha first, with spaces around the text and
    // a leading # ignored. Five or seven digits, a non-hex letter, empty text and a lone # are
    // rejected.
    for (const Case& c :
         {Case{"00a0ff", 0xFF00A0FF}, Case{" #B58900 ", 0xFFB58900}, Case{"80112233", 0x80112233},
          Case{"#8011223", {}}, Case{"12345", {}}, Case{"00a0fg", {}}, Case{"", {}}, Case{"#", {}}})
        EXPECT_EQ(parseHexColor(QString::fromUtf8(c.text)), c.argb) << c.text;
}

namespace {

// The editor with the tab's loop: each reported theme is given back as the next build would.
struct EditorFixture
{
    QList<CustomAppTheme> reported;
    // Declared before the window so that it is destroyed after it, because the editor holds a
    // pointer to it.
    ScriptedFileDialogs dialogs;
    QWidget window;
    CustomAppThemeEditor* editor = nullptr;

    explicit EditorFixture(CustomAppTheme theme = {})
    {
        // The callback uses the editor member, which is assigned only once the constructor has
        // returned, so a report made during construction would meet a null pointer.
        editor = new CustomAppThemeEditor(
            theme,
            [this](CustomAppTheme changed) {
                reported.append(changed);
                editor->setTheme(changed);
            },
            &dialogs, &window);
        window.resize(600, 500);
        window.show();
    }
};

} // namespace

TEST(CustomAppThemeEditor, LowerCaseSeedIsReportedOpaqueAndShownNormalised)
{
    EditorFixture f;
    f.editor->seedField()->clear();
    QTest::keyClicks(f.editor->seedField(), QStringLiteral("00a0ff"));
    // Exactly one report: neither the cleared field nor the prefixes from 0 to 00a0f form a
    // colour.
    ASSERT_EQ(f.reported.size(), 1);
    EXPECT_EQ(f.reported[0].seedColorArgb, 0xFF00A0FF);
    EXPECT_EQ(f.editor->seedField()->text(), QStringLiteral("#00A0FF"));
    EXPECT_EQ(f.editor->seedSwatch()->color(), QColor::fromRgba(0xFF00A0FF));
}

TEST(CustomAppThemeEditor, EightDigitSeedKeepsItsAlphaAndInvalidTextChangesNothing)
{
    EditorFixture f;
    f.editor->seedField()->clear();
    QTest::keyClicks(f.editor->seedField(), QStringLiteral("80112233"));
    ASSERT_FALSE(f.reported.isEmpty());
    // The first six digits, 801122, already parse as an opaque colour, so earlier reports are
    // possible and only the last one is compared.
    EXPECT_EQ(f.reported.last().seedColorArgb, 0x80112233);
    // The field hides the alpha that the theme keeps, so its text must not be taken as the full
    // value.
    EXPECT_EQ(f.editor->seedField()->text(), QStringLiteral("#112233"));
    const qsizetype before = f.reported.size();
    f.editor->seedField()->clear();
    QTest::keyClicks(f.editor->seedField(), QStringLiteral("12g45"));
    EXPECT_EQ(f.reported.size(), before);
    EXPECT_EQ(f.editor->seedField()->text(), QStringLiteral("12g45"));
    EXPECT_EQ(f.editor->theme().seedColorArgb, 0x80112233);
}

TEST(CustomAppThemeEditor, EmptiedAccentIsRemovedFromTheExportedFile)
{
    EditorFixture f(CustomAppTheme{.accentColorArgb = 0xFF445566});
    EXPECT_EQ(f.editor->accentField()->text(), QStringLiteral("#445566"));
    // Selecting everything first empties the field in one edit, with no partly deleted colour in
    // between.
    f.editor->accentField()->selectAll();
    QTest::keyClick(f.editor->accentField(), Qt::Key_Backspace);
    ASSERT_FALSE(f.reported.isEmpty());
    // Empty text clears the optional accent, unlike the seed field, where it is ignored.
    EXPECT_FALSE(f.reported.last().accentColorArgb);
    EXPECT_FALSE(f.editor->accentSwatch()->color());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("theme.json"));
    f.dialogs.answers = {path};
    QTest::mouseClick(f.editor->exportButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(path); }));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // An unset accent leaves its key out altogether; it is not written as null.
    EXPECT_FALSE(text.contains("accentColorArgb"));
    EXPECT_EQ(f.dialogs.asked[0].suggestedName, QStringLiteral("velkor-theme.json"));
    EXPECT_EQ(SnackBar::current(&f.window)->message(), QStringLiteral("Theme exported to ") + path);
}

TEST(CustomAppThemeEditor, DefaultThemeFileHasThreeIndentedKeys)
{
    // The comparison is byte for byte, so key order, two-space indent and the .0 on a whole radius
    // are all fixed. The colour is an unsigned decimal: 4278228616 is 0xFF009688.
    EXPECT_EQ(
        CustomAppThemeFile::write(CustomAppTheme{}),
        QByteArray(
            "{\n  \"seedColorArgb\": 4278228616,\n  \"fontFamily\": \"\",\n  \"cornerRadius\": 10.0\n}"));
}

TEST(CustomAppThemeEditor, FontFieldIsReportedAsTypedAndTheSliderMovesTheRadius)
{
    EditorFixture f;
    QTest::keyClicks(f.editor->fontField(), QStringLiteral(" Inter"));
    // The leading space survives, so the family name is not trimmed on its way to the theme.
    EXPECT_EQ(f.reported.last().fontFamily, QStringLiteral(" Inter"));
    f.editor->roundedness()->slider()->setFocus();
    QTest::keyClick(f.editor->roundedness()->slider(), Qt::Key_Right);
    // One key step moves the default radius from 10 to 11.
    EXPECT_EQ(f.reported.last().cornerRadius, 11.0);
    EXPECT_EQ(f.editor->roundedness()->valueLabel()->text(), QStringLiteral("11"));
}

TEST(CustomAppThemeEditor, ImportsAThemeFileOrSaysWhyNot)
{
    struct Case
    {
        const char* name;
        QByteArray content;
        bool ok;
    };
    // 4294967296 is 2^32, one more than the largest 32-bit colour. Wrong types are refused rather
    // than converted, even for the text "12".
    QList<Case> cases = {
        {"list", "[1,2]", false},
        {"numberFont", R"({"fontFamily":3})", false},
        {"truncated", R"({"seedColorArgb":4278228616,)", false},
        {"bigRadius", R"({"seedColorArgb":4278190335,"cornerRadius":50})", true},
        {"seed beyond 32 bits", R"({"seedColorArgb":4294967296})", false},
        {"text radius", R"({"cornerRadius":"12"})", false},
    };
    for (const ImportFileCase& c : outOfRangeImportFiles())
        cases.append({c.name, c.bytes, false});
    for (const Case& c : cases) {
        // A new fixture for each case keeps an earlier snack bar or report from satisfying this
        // one.
        EditorFixture f;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("in.json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        // Closing flushes the bytes to disk before the editor reads them.
        file.close();
        f.dialogs.answers = {path};
        QTest::mouseClick(f.editor->importButton(), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return SnackBar::current(&f.window) != nullptr; })) << c.name;
        const QString message = SnackBar::current(&f.window)->message();
        if (c.ok) {
            EXPECT_EQ(message, QStringLiteral("Theme imported successfully"));
            ASSERT_EQ(f.reported.size(), 1);
            EXPECT_EQ(f.reported[0].cornerRadius, 50.0);
            // A radius of 50 is accepted and kept in the theme and label, while the control's own
            // value stops at 24. Showing the theme must not write that 24 back, hence the single
            // report.
            EXPECT_EQ(f.editor->roundedness()->value(), 24);
            EXPECT_EQ(f.editor->roundedness()->valueLabel()->text(), QStringLiteral("50"));
            EXPECT_EQ(f.editor->seedField()->text(), QStringLiteral("#0000FF"));
        } else {
            EXPECT_TRUE(message.startsWith(QStringLiteral("Import failed: "))) << message.toStdString();
            EXPECT_TRUE(f.reported.isEmpty()) << c.name;
        }
    }
}

TEST(CustomAppThemeEditor, SwitchingThemesReplacesOnlyTheFieldsThatDiffer)
{
    EditorFixture f(CustomAppTheme{.seedColorArgb = 0xFF111111, .fontFamily = QStringLiteral("Inter")});
    f.editor->fontField()->setText(QStringLiteral("Inter"));
    // Five digits do not parse, so the field now holds unfinished text while the theme still has
    // 0xFF111111. Switching themes must replace that text.
    f.editor->seedField()->setText(QStringLiteral("#11111"));
    // The other custom theme: the same font, another seed.
    f.editor->setTheme(CustomAppTheme{.seedColorArgb = 0xFF222222, .fontFamily = QStringLiteral("Inter")});
    EXPECT_EQ(f.editor->seedField()->text(), QStringLiteral("#222222"));
    EXPECT_EQ(f.editor->fontField()->text(), QStringLiteral("Inter"));
    EXPECT_EQ(f.editor->accentField()->text(), QString());
}

} // namespace velkor::test
