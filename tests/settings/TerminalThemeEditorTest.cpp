/*
 * Checks the colour editor and its picker in a window: synthetic clicks and keys go in, and the
 * schemes passed to the callback come out. EditorFixture records each report and hands it back
 * with setScheme, so a later edit builds on the one before. A test opens a modal picker from a
 * tile, works its controls, then closes it and waits before going on. The last two tests use
 * ColorPicker without the editor, for its value texts and for the hue a grey carries.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "core/GuardedRun.h"
#include "core/theme/TerminalColorScheme.h"
#include "core/theme/TerminalThemePreset.h"
#include "settings/ColorSwatchTile.h"
#include "settings/TerminalThemeEditor.h"
#include "support/TestSupport.h"
#include "vault/VaultTestSupport.h"
#include "widgets/ColorPicker.h"
#include "widgets/ColorPickerDialog.h"
#include "widgets/GradientSlider.h"
#include "widgets/SaturationValueArea.h"

// The terminal colour editor and its picker, driven by mouse and keyboard as a user drives them.

namespace velkor::test {
namespace {

// Every role a colour of its own, so a colour that lands in the wrong role shows.
TerminalColorScheme distinctScheme()
{
    TerminalColorScheme s;
    // The nth role gets n times 0x0A0B0C with full alpha: 0xFF0A0B0C, then 0xFF141618, and so on.
    std::uint32_t n = 0;
    for (const auto& role : TerminalColorScheme::roles)
        s.*role.field = 0xFF000000u | (0x0A0B0Cu * ++n);
    return s;
}

// The editor with the tab's loop: each reported scheme comes back as the next build gives it.
struct EditorFixture
{
    QList<TerminalColorScheme> reported;
    TestWindow window;
    TerminalThemeEditor* editor = nullptr;

    explicit EditorFixture(const TerminalColorScheme& scheme)
    {
        editor = new TerminalThemeEditor(
            scheme,
            [this](TerminalColorScheme changed) {
                // Recorded first, then handed back from inside the editor's own callback. The
                // lambda reaches the editor through `this`, so the fixture has to stay where it
                // was built.
                reported.append(changed);
                editor->setScheme(changed);
            },
            &window.window);
        editor->setGeometry(0, 0, 640, 900);
        editor->show();
        // Delivers the pending show and layout events, so that tests read positions that are laid
        // out.
        QCoreApplication::processEvents();
    }

    ColorSwatchTile* tile(const char* label) const
    {
        for (ColorSwatchTile* t : editor->tiles())
            if (t->label() == QString::fromLatin1(label))
                return t;
        ADD_FAILURE() << "no row " << label;
        return nullptr;
    }
};

ColorPickerDialog* openPickerOn(ColorSwatchTile* tile)
{
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->swatchRect().center());
    return openDialog<ColorPickerDialog>();
}

// Closing finishes in the event loop, so this waits until no modal widget is active rather than
// looking once.
bool pickerClosed()
{
    return waitUntil([] { return QApplication::activeModalWidget() == nullptr; });
}

TEST(TerminalThemeEditor, RowsShowTheirOwnColourInTheOrderAndGridOfTheEditor)
{
    const TerminalColorScheme scheme = distinctScheme();
    EditorFixture f(scheme);
    const char* const labels[] = {"Foreground", "Background",   "Cursor",  "Selection",
                                  "Black",      "Bright Black", "Red",     "Bright Red",
                                  "Green",      "Bright Green", "Yellow",  "Bright Yellow",
                                  "Blue",       "Bright Blue",  "Magenta", "Bright Magenta",
                                  "Cyan",       "Bright Cyan",  "White",   "Bright White"};
    ASSERT_EQ(f.editor->tiles().size(), qsizetype(std::size(labels)));
    for (qsizetype i = 0; i < qsizetype(std::size(labels)); ++i) {
        const ColorSwatchTile* t = f.editor->tiles().at(i);
        EXPECT_EQ(t->label(), QString::fromLatin1(labels[i]));
        // The label is held against the list above and the colour against the editor's row table;
        // as the colours differ, a tile that shows another row's colour fails.
        EXPECT_EQ(t->color(), scheme.*(TerminalThemeEditor::rows()[std::size_t(i)].field)) << labels[i];
        EXPECT_EQ(t->findChild<QLabel*>()->textFormat(), Qt::PlainText);
    }
    // The first four one below the other; then the heading; then two columns, each normal colour
    // beside its bright twin.
    const auto& tiles = f.editor->tiles();
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(tiles.at(i)->x(), tiles.at(0)->x());
        EXPECT_GT(tiles.at(i)->y(), tiles.at(i - 1)->y());
    }
    QLabel* heading = nullptr;
    // The search is recursive and also meets the labels inside the tiles, so the text picks out
    // the heading.
    for (QLabel* l : f.editor->findChildren<QLabel*>())
        if (l->text() == QStringLiteral("ANSI Colors"))
            heading = l;
    ASSERT_NE(heading, nullptr);
    EXPECT_GT(heading->y(), tiles.at(3)->geometry().bottom());
    EXPECT_LT(heading->geometry().bottom(), tiles.at(4)->y());
    // Index 4 is Black and 5 is Bright Black, so i walks down the left column: 4, 6, up to 18.
    for (int i = 4; i < 20; i += 2) {
        EXPECT_EQ(tiles.at(i)->y(), tiles.at(i + 1)->y()) << labels[i];
        EXPECT_LT(tiles.at(i)->geometry().right(), tiles.at(i + 1)->x());
        if (i > 4) {
            EXPECT_GT(tiles.at(i)->y(), tiles.at(i - 2)->y());
        }
    }
    EXPECT_EQ(tiles.at(0)->swatchRect().size(), QSize(24, 24));

    EXPECT_TRUE(heading->font().bold());
}

TEST(TerminalThemeEditor, EachPickerMoveReportsTheSchemeWithOnlyThatColourChanged)
{
    const TerminalColorScheme scheme = distinctScheme();
    EditorFixture f(scheme);
    ColorSwatchTile* brightRed = f.tile("Bright Red");
    ColorPickerDialog* dialog = openPickerOn(brightRed);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Pick a color for Bright Red"));
    EXPECT_EQ(dialog->picker()->color().rgba(), scheme.brightRed);

    // Top right of the square: full saturation and value of the hue in use.
    SaturationValueArea* area = dialog->picker()->area();
    EXPECT_EQ(area->width(), 300);
    EXPECT_EQ(area->height(), 300);
    QTest::mouseClick(area, Qt::LeftButton, {}, area->positionOf(1.0, 1.0));
    ASSERT_EQ(f.reported.size(), 1);
    const std::uint32_t picked = f.reported.last().brightRed;
    EXPECT_EQ(QColor::fromRgba(picked).hsvSaturation(), 255);
    EXPECT_EQ(QColor::fromRgba(picked).value(), 255);
    // Walks the whole scheme, so roles that have no row in the editor are compared as well.
    for (const auto& role : TerminalColorScheme::roles)
        if (role.name != "brightRed") {
            EXPECT_EQ(f.reported.last().*role.field, scheme.*role.field) << role.name;
        }
    EXPECT_EQ(brightRed->color(), picked);

    // The hue slider at its middle gives a cyan; each move is one more report, none merged.
    GradientSlider* hue = dialog->picker()->hueSlider();
    // Saturation and value are still full from the click before, so hue 180 comes out as exactly
    // 0, 255, 255.
    QTest::mouseClick(hue, Qt::LeftButton, {}, QPoint(hue->positionOf(180), hue->height() / 2));
    ASSERT_EQ(f.reported.size(), 2);
    EXPECT_EQ(QColor::fromRgba(f.reported.last().brightRed), QColor(0, 255, 255));
    QTest::keyClick(hue, Qt::Key_Right);
    EXPECT_EQ(f.reported.size(), 3);

    // Alpha at its left end: a transparent colour, kept as it is.
    GradientSlider* alpha = dialog->picker()->alphaSlider();
    // x = 0 stands for alpha 0. The colour is held as ARGB, so a shift by 24 leaves just the alpha
    // byte.
    QTest::mouseClick(alpha, Qt::LeftButton, {}, QPoint(0, alpha->height() / 2));
    ASSERT_EQ(f.reported.size(), 4);
    EXPECT_EQ(f.reported.last().brightRed >> 24, 0u);

    // "Close" undoes nothing, and the tile keeps the last colour.
    const TerminalColorScheme last = f.reported.last();
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(pickerClosed());
    EXPECT_EQ(f.reported.size(), 4);
    EXPECT_EQ(f.editor->workingScheme(), last);
    EXPECT_EQ(brightRed->color(), last.brightRed);
}

TEST(TerminalThemeEditor, EditsBuildOnEachOtherAndAPresetReplacesEveryRow)
{
    const TerminalColorScheme defaults = terminalThemePresetById(std::nullopt).scheme;
    EditorFixture f(defaults);
    for (const char* label : {"Background", "Cyan"}) {
        ColorPickerDialog* dialog = openPickerOn(f.tile(label));
        ASSERT_NE(dialog, nullptr) << label;
        SaturationValueArea* area = dialog->picker()->area();
        QTest::mouseClick(area, Qt::LeftButton, {}, area->positionOf(0.5, 0.25));
        // Escape dismisses the picker as "Close" does.
        QTest::keyClick(dialog, Qt::Key_Escape);
        // The first picker has to be gone before the loop opens the next one, or the old dialog
        // could be found again.
        ASSERT_TRUE(pickerClosed());
    }
    ASSERT_EQ(f.reported.size(), 2);
    EXPECT_NE(f.reported.last().background, defaults.background) << "the first edit is kept by the second";
    EXPECT_NE(f.reported.last().cyan, defaults.cyan);
    EXPECT_EQ(f.reported.last().foreground, defaults.foreground);

    const TerminalColorScheme nord = terminalThemePresetById(QStringLiteral("nord")).scheme;
    // Sets the scheme from outside the picker. This reports nothing: the count goes from 2 to 3
    // only with the key press below.
    f.editor->setScheme(nord);
    for (qsizetype i = 0; i < f.editor->tiles().size(); ++i)
        EXPECT_EQ(f.editor->tiles().at(i)->color(),
                  nord.*(TerminalThemeEditor::rows()[std::size_t(i)].field));
    // The next edit starts from the preset, not from the colours edited before it.
    ColorPickerDialog* dialog = openPickerOn(f.tile("Red"));
    ASSERT_NE(dialog, nullptr);
    // One arrow step in the square is enough to change the red and to make one report.
    QTest::keyClick(dialog->picker()->area(), Qt::Key_Left);
    dialog->reject();
    ASSERT_TRUE(pickerClosed());
    ASSERT_EQ(f.reported.size(), 3);
    EXPECT_EQ(f.reported.last().background, nord.background);
    // This role has no row in the editor, so it shows that an edit carries along the roles it does
    // not display.
    EXPECT_EQ(f.reported.last().searchHitForeground, nord.searchHitForeground);
    EXPECT_NE(f.reported.last().red, nord.red);
}

TEST(TerminalThemeEditor, TheKeyboardOpensThePickerAndASecondAskOpensNoSecondOne)
{
    EditorFixture f(distinctScheme());
    ColorSwatchTile* cursor = f.tile("Cursor");
    cursor->setFocus();
    QTest::keyClick(cursor, Qt::Key_Space);
    ColorPickerDialog* dialog = openDialog<ColorPickerDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Pick a color for Cursor"));
    // Asks again directly, without a key press. spawn starts the coroutine without waiting for its
    // end, and the event pass below gives a second dialog the chance to appear before the count.
    spawn(cursor->pickSwatchColor());
    QCoreApplication::processEvents();
    EXPECT_EQ(cursor->findChildren<ColorPickerDialog*>().size(), 1);
    dialog->reject();
    // Waits until the dialog object is no longer a child of the tile, which is stricter than its
    // no longer being shown.
    ASSERT_TRUE(waitUntil([&] { return cursor->findChildren<ColorPickerDialog*>().isEmpty(); }));
    EXPECT_TRUE(f.reported.isEmpty());
}

TEST(ColorPicker, ValueLinesInRgbHsvAndHsl)
{
    struct Case
    {
        QColor color;
        const char* rgb;
        const char* hsv;
        const char* hsl;
    };
    // The last case by hand: the channels run from 46 to 64, so HSV has saturation 18/64 = 28% and
    // value 64/255 = 25%, and HSL has saturation 18/110 = 16% and lightness 55/255 = 22%. Blue is
    // the largest, so the hue is 60 * (4 - 6/18) = 220. Black and grey have no hue, which QColor
    // gives as -1; the lines show 0°.
    const Case cases[] = {
        {QColor(255, 0, 0), "RGB 255, 0, 0, A 100%  #FF0000", "HSV 0°, 100%, 100%", "HSL 0°, 100%, 50%"},
        {QColor(0, 0, 0), "RGB 0, 0, 0, A 100%  #000000", "HSV 0°, 0%, 0%", "HSL 0°, 0%, 0%"},
        {QColor(128, 128, 128, 64), "RGB 128, 128, 128, A 25%  #808080", "HSV 0°, 0%, 50%",
         "HSL 0°, 0%, 50%"},
        {QColor(0x2E, 0x34, 0x40), "RGB 46, 52, 64, A 100%  #2E3440", "HSV 220°, 28%, 25%",
         "HSL 220°, 16%, 22%"},
    };
    for (const Case& c : cases) {
        const QStringList lines = ColorPicker::valueLines(c.color);
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines.at(0), QString::fromUtf8(c.rgb));
        EXPECT_EQ(lines.at(1), QString::fromUtf8(c.hsv));
        EXPECT_EQ(lines.at(2), QString::fromUtf8(c.hsl));
    }
    ColorPicker picker(QColor(255, 0, 0));
    EXPECT_EQ(picker.shownValueLines(), ColorPicker::valueLines(QColor(255, 0, 0)));
}

TEST(ColorPicker, AGreyKeepsTheHueOfTheSliderSoSaturatingItGivesThatHue)
{
    TestWindow window;
    auto* picker = new ColorPicker(QColor(0x80, 0x80, 0x80), &window.window);
    picker->show();
    QList<QColor> seen;
    QObject::connect(picker, &ColorPicker::colorChanged, [&](const QColor& c) { seen.append(c); });
    GradientSlider* hue = picker->hueSlider();
    QTest::mouseClick(hue, Qt::LeftButton, {}, QPoint(hue->positionOf(120), hue->height() / 2));
    // The move is reported even though the grey stays the same colour, since the slider's hue is
    // what changed.
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.last(), QColor(0x80, 0x80, 0x80)) << "a hue alone does not colour a grey";
    QTest::mouseClick(picker->area(), Qt::LeftButton, {}, picker->area()->positionOf(1.0, 1.0));
    ASSERT_EQ(seen.size(), 2);
    // A pixel of the track is a little over one degree.
    const int chosen = hue->value();
    EXPECT_NEAR(chosen, 120, 1);
    // The expected colour is built from the hue the slider took, 119 to 121, not from the 120
    // aimed at.
    EXPECT_EQ(seen.last().rgba(), QColor::fromHsv(chosen, 255, 255).rgba());
    EXPECT_EQ(picker->shownValueLines().at(1), QStringLiteral("HSV %1°, 100%, 100%").arg(chosen));
}

} // namespace
} // namespace velkor::test
