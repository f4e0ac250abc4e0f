/*
 * Takes font files from raw bytes through a structure check and registration with Qt to letters
 * drawn in a terminal view. The FontFiles fixture reads two installed monospaced fonts, and the
 * tests patch or cut copies of those bytes to make damaged or renamed ones. Loading yields either
 * a family name made by the app, which toolkitFamily maps to the name Qt knows, or a problem text
 * for the user. Qt's font database is shared by the whole process, so family counts are compared
 * before and after a step, not with fixed numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QTemporaryDir>

#include "app/HomeSettings.h"
#include "app/HomeWorkspace.h"
#include "core/theme/FontFileCheck.h"
#include "platform/terminal/Terminal.h"
#include "platform/terminal/TerminalColors.h"
#include "platform/terminal/TerminalView.h"
#include "widgets/CustomFonts.h"

// Font files the user picks: the structure check over hostile bytes, and the registration of real
// fonts from the system's font packages (fonts-dejavu-core, fonts-urw-base35).

namespace velkor {
namespace {

const QString kMonoTtf = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
const QString kMonoOtf = QStringLiteral("/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf");

// A file that cannot be opened gives an empty array, which SetUp treats as a font that is not
// installed.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Overwrites four bytes in big-endian order, as font files store numbers: 0x00010000 becomes 00 01
// 00 00. The four bytes must already exist in the array.
void putU32(QByteArray& bytes, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(v >> (24 - 8 * i));
}

// The offset of a table's record in the directory at the start of the file, -1 when absent.
qsizetype recordOf(const QByteArray& font, const char* tag)
{
    // The table count is a big-endian 16-bit number at byte 4, so the font needs at least six
    // bytes.
    const int count = (uchar(font[4]) << 8) | uchar(font[5]);
    // Records are 16 bytes each and start after the 12-byte header: tag, checksum, offset at +8
    // and length at +12. The third record therefore starts at 12 + 2 * 16 = 44.
    for (int i = 0; i < count; ++i)
        if (font.mid(12 + i * 16, 4) == QByteArray(tag, 4))
            return 12 + i * 16;
    return -1;
}

// Opening for writing truncates, so a second call with the same name replaces the file. A failed
// write is recorded as a test failure, but the path is still returned.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

class FontFiles : public ::testing::Test
{
protected:
    // Runs before each test, so patches made by one test cannot reach another. Skipping here also
    // keeps the test body from running.
    void SetUp() override
    {
        ttf = readAll(kMonoTtf);
        otf = readAll(kMonoOtf);
        if (ttf.isEmpty() || otf.isEmpty())
            GTEST_SKIP() << "fonts-dejavu-core and fonts-urw-base35 are not installed (scripts/setup.sh)";
    }
    QByteArray ttf;
    QByteArray otf;
};

TEST_F(FontFiles, TheStructureCheckNamesWhatIsWrong)
{
    const QString notAFont = QStringLiteral("This file is not a TrueType or OpenType font.");
    const auto damaged = [](const char* why) -> QString {
        return QStringLiteral("The font file is damaged: ") + QString::fromLatin1(why) + QLatin1Char('.');
    };
    // Renaming a tag to another of the same length leaves every offset and length valid, so the
    // missing table is the only fault the check can find.
    QByteArray noCmap = ttf;
    noCmap.replace(recordOf(ttf, "cmap"), 4, "xmap");
    QByteArray noName = ttf;
    noName.replace(recordOf(ttf, "name"), 4, "xame");
    QByteArray noGlyphs = ttf;
    noGlyphs.replace(recordOf(ttf, "glyf"), 4, "xlyf");
    QByteArray noTables = ttf;
    // Bytes 4 and 5 hold the table count, which becomes 0.
    noTables[4] = 0;
    noTables[5] = 0;
    QByteArray tableOverEnd = ttf;
    // Patches the length field. Adding it to the offset in 32 bits would wrap round to 16 below
    // the offset and seem to fit, so this case needs a check that survives the overflow.
    putU32(tableOverEnd, recordOf(ttf, "glyf") + 12, 0xFFFFFFF0u);
    QByteArray offsetWraps = ttf;
    // Patches the offset field with the largest 32-bit value, where adding nearly any length would
    // wrap to a small number.
    putU32(offsetWraps, recordOf(ttf, "glyf") + 8, 0xFFFFFFFFu);
    // The header announces one font at offset 0x40, which is 64, in a file of 16 bytes. The
    // explicit length is needed because the literal contains zero bytes.
    QByteArray collectionPastEnd("ttcf\0\1\0\0\0\0\0\1\0\0\0\x40", 16);
    QByteArray emptyCollection("ttcf\0\1\0\0\0\0\0\0", 12);
    // The count is read as unsigned, so four FF bytes are reported as 4294967295 and not as -1.
    QByteArray hugeCollection("ttcf\0\1\0\0\xFF\xFF\xFF\xFF", 12);
    // An empty optional means no problem was found. Cutting after 12 + 16 * 3 bytes leaves only
    // three records of a longer directory, while 4096 bytes keep the directory but lose table
    // data. The oversized file is all zeros and still gets the size message, so size is judged
    // before the signature.
    const std::pair<QByteArray, std::optional<QString>> cases[] = {
        {ttf, std::nullopt},
        {otf, std::nullopt},
        {QByteArray(), QStringLiteral("The font file is empty.")},
        {QByteArray("a"), notAFont},
        {QByteArray("Hello, this is a text file renamed to .ttf\n"), notAFont},
        {QByteArray("wOFF\0\1\0\0", 8), notAFont},
        {QByteArray("\0\1\0\0\0", 5), damaged("its table directory is cut short")},
        {ttf.left(12 + 16 * 3), damaged("its table directory is cut short")},
        {ttf.left(4096), damaged("a table reaches past the end of the file")},
        {tableOverEnd, damaged("a table reaches past the end of the file")},
        {offsetWraps, damaged("a table reaches past the end of the file")},
        {noTables, damaged("its table directory lists 0 tables")},
        {noCmap, damaged("it has no character map")},
        {noName, damaged("it has no name table")},
        {noGlyphs, damaged("it has no glyphs")},
        {emptyCollection, damaged("it lists 0 fonts")},
        {hugeCollection, damaged("it lists 4294967295 fonts")},
        {collectionPastEnd, damaged("its table directory is cut short")},
        {QByteArray("ttcf\0\1\0\0\0\0", 10), damaged("its list of fonts is cut short")},
        {QByteArray(maxFontFileBytes + 1, '\0'), QStringLiteral("The font file is larger than 64 MB.")},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(fontFileProblem(cases[i].first), cases[i].second) << "case " << i;
}

TEST_F(FontFiles, ARealFontRegistersOnceUnderItsOwnNameMappedToTheToolkitFamily)
{
    // The spaces around the path must be ignored, as they may come from typed text.
    const CustomFonts::Loaded first = CustomFonts::loadFontFamily(
        QStringLiteral("  ") + kMonoTtf + QStringLiteral(" "), QStringLiteral("VelkorTerminalFont"));
    ASSERT_TRUE(first.family) << first.problem.toStdString();
    EXPECT_TRUE(first.problem.isEmpty());
    EXPECT_TRUE(first.family->startsWith(QStringLiteral("VelkorTerminalFont_")));
    bool numeric = false;
    // What follows the prefix must be a plain decimal number; an empty suffix would fail the
    // conversion too.
    first.family->mid(QStringLiteral("VelkorTerminalFont_").size()).toULongLong(&numeric);
    EXPECT_TRUE(numeric) << first.family->toStdString();
    EXPECT_EQ(CustomFonts::toolkitFamily(*first.family), QStringLiteral("DejaVu Sans Mono"));
    // The app's own name reaches the font too, for views that ask by it.
    EXPECT_EQ(QFontInfo(QFont(*first.family)).family(), QStringLiteral("DejaVu Sans Mono"));

    const int families = QFontDatabase::families().size();
    const CustomFonts::Loaded again =
        CustomFonts::loadFontFamily(kMonoTtf, QStringLiteral("VelkorTerminalFont"));
    EXPECT_EQ(again.family, first.family) << "the same file picked twice";
    // Loading the same file again must reuse the registration and not add a family to Qt's
    // database.
    EXPECT_EQ(QFontDatabase::families().size(), families);
    // The prefix is part of the name, so one file used for two purposes gets two names.
    const CustomFonts::Loaded asApp = CustomFonts::loadFontFamily(kMonoTtf, QStringLiteral("VelkorAppFont"));
    ASSERT_TRUE(asApp.family);
    EXPECT_TRUE(asApp.family->startsWith(QStringLiteral("VelkorAppFont_")));

    const CustomFonts::Loaded open =
        CustomFonts::loadFontFamily(kMonoOtf, QStringLiteral("VelkorTerminalFont"));
    ASSERT_TRUE(open.family) << open.problem.toStdString();
    EXPECT_NE(open.family, first.family);
    EXPECT_EQ(CustomFonts::toolkitFamily(*open.family), QStringLiteral("Nimbus Mono PS"));
    // A family that was not loaded from a file comes back unchanged.
    EXPECT_EQ(CustomFonts::toolkitFamily(QStringLiteral("monospace")), QStringLiteral("monospace"));

    // Another file at the same path later: the name stays and now maps to the new font.
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("mono.ttf"), ttf);
    const CustomFonts::Loaded before =
        CustomFonts::loadFontFamily(path, QStringLiteral("VelkorTerminalFont"));
    ASSERT_TRUE(before.family);
    EXPECT_EQ(CustomFonts::toolkitFamily(*before.family), QStringLiteral("DejaVu Sans Mono"));
    writeFile(dir, QStringLiteral("mono.ttf"), otf);
    const CustomFonts::Loaded after = CustomFonts::loadFontFamily(path, QStringLiteral("VelkorTerminalFont"));
    // The name follows the path and prefix, not the content, so a stored setting stays valid after
    // the file is replaced. The next check shows that the content is read again, since a cache
    // keyed on the path alone would still give DejaVu Sans Mono.
    EXPECT_EQ(after.family, before.family);
    EXPECT_EQ(CustomFonts::toolkitFamily(*after.family), QStringLiteral("Nimbus Mono PS"));
}

// A terminal font must draw a grid: an OpenType font with CFF outlines is drawn like a TrueType
// one (ink in the terminal view), and a proportional font is refused with the reason.
TEST_F(FontFiles, TerminalFontsDrawTheirLettersOrAreRefusedWithAReason)
{
    const QString sans = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    struct Case
    {
        const char* name;
        QString path;
        bool usable;
    };
    const Case cases[] = {
        {"TrueType", kMonoTtf, true}, {"CffOpenType", kMonoOtf, true}, {"Proportional", sans, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CustomFonts::Loaded font =
            CustomFonts::loadFontFamily(c.path, QStringLiteral("VelkorTerminalFont"));
        // The proportional font loads as well; it is turned down only by the terminal check that
        // follows.
        ASSERT_TRUE(font.family) << font.problem.toStdString();
        const QString problem = CustomFonts::terminalFontProblem(*font.family);
        if (!c.usable) {
            EXPECT_EQ(problem,
                      QStringLiteral("This font is proportional: its letters differ in width, so the "
                                     "terminal's columns would not line up. Pick a monospaced font."));
            continue;
        }
        // An empty text means the font can be used in the terminal.
        EXPECT_EQ(problem, QString());
        // Drawn by the terminal view itself: the letters leave ink in their cells.
        Terminal terminal(40, 4, 100);
        terminal.write(QStringLiteral("MMMM"));
        TerminalView view(&terminal);
        TerminalColors colors;
        colors.background = Qt::black;
        colors.foreground = Qt::white;
        // A black cursor vanishes into the background, so it cannot be counted as ink.
        colors.cursor = Qt::black;
        view.setColors(colors);
        view.setTextStyle({*font.family, {}, 20.0, 1.2});
        view.resize(400, 120);
        view.show();
        // Lets the pending show and layout events run before the picture is taken.
        QCoreApplication::processEvents();
        const QImage shot = view.viewport()->grab().toImage();
        int lit = 0;
        // Covers the four written cells plus a margin of 4 pixels: cells 12 pixels wide would give
        // 4 + 48 = 52 columns.
        const int cellsRight = 4 + static_cast<int>(4 * view.cellSize().width());
        for (int y = 0; y < static_cast<int>(view.cellSize().height()) + 4; ++y)
            for (int x = 0; x < cellsRight; ++x)
                lit += qGray(shot.pixel(x, y)) > 128;
        EXPECT_GT(lit, 40) << "the four letters are drawn";
    }
}

// Bold terminal text of a picked mono OpenType font is bolder than its regular text and keeps the
// font's own letters and cells, whether the system also has the family with a bold face or the file
// is the family's only face.
TEST_F(FontFiles, BoldTerminalTextOfAPickedOpenTypeFontIsBolderInItsOwnLetters)
{
    // The same font under a family name nothing else on the system has; its name table holds the
    // name in Latin-1 and in UTF-16BE, of the same length.
    QByteArray alone = otf;
    // Both names have 14 characters, so replacing one with the other moves no table and keeps the
    // recorded lengths right.
    const QString from = QStringLiteral("Nimbus Mono PS");
    const QString to = QStringLiteral("Velkor Mono PS");
    // Puts a zero byte before each Latin-1 byte, so N becomes 00 4E. This holds only for
    // characters that Latin-1 can represent.
    const auto utf16be = [](const QString& text) {
        QByteArray bytes;
        for (const QChar c : text)
            bytes.append('\0').append(c.toLatin1());
        return bytes;
    };
    alone.replace(from.toLatin1(), to.toLatin1());
    alone.replace(utf16be(from), utf16be(to));
    QTemporaryDir dir;
    const struct
    {
        const char* name;
        QString path;
        QString family;
    } cases[] = {{"WithABoldFaceInstalled", kMonoOtf, from},
                 {"OnlyFaceOfItsFamily", writeFile(dir, QStringLiteral("alone.otf"), alone), to}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CustomFonts::Loaded loaded =
            CustomFonts::loadFontFamily(c.path, QStringLiteral("VelkorTerminalFont"));
        ASSERT_TRUE(loaded.family) << loaded.problem.toStdString();
        // Confirms that the patched file is known under its new name; otherwise the second case
        // could draw with the installed family and prove nothing.
        ASSERT_EQ(CustomFonts::toolkitFamily(*loaded.family), c.family);
        HomeSettings settings;
        settings.terminalFontFamily = loaded.family;
        Terminal terminal(20, 3, 100);
        // The same letters are written twice, regular on the first row and bold on the second, so
        // the two rows can be compared directly. The last sequence switches bold off again.
        terminal.write(QStringLiteral("MWH\r\n\x1b[1mMWH\x1b[0m"));
        TerminalView view(&terminal);
        TerminalColors colors;
        colors.background = Qt::black;
        colors.foreground = Qt::white;
        colors.cursor = Qt::black;
        view.setColors(colors);
        // The text style is derived from the settings, so the step from the stored family name to
        // the view's font is tested too.
        view.setTextStyle(workspaceLook(settings).textStyle);
        view.resize(300, 100);
        view.show();
        QCoreApplication::processEvents();
        const QImage shot = view.viewport()->grab().toImage();
        const QSizeF cell = view.cellSize();
        // Ink per row, and the rightmost inked column of each row.
        int ink[2] = {};
        int right[2] = {};
        for (int row = 0; row < 2; ++row)
            for (int y = static_cast<int>(row * cell.height());
                 y < static_cast<int>((row + 1) * cell.height()); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    if (const int g = qGray(shot.pixel(x, y)); g > 0) {
                        // Sums grey levels instead of counting pixels, so the soft edges of
                        // smoothed strokes weigh in. The background is black and adds nothing.
                        ink[row] += g;
                        right[row] = std::max(right[row], x);
                    }
        // Without ink in the regular row, any bold ink at all would pass the ratio below.
        ASSERT_GT(ink[0], 0);
        // Bold must carry over a fifth more ink: a regular row of 1000 needs more than 1200.
        EXPECT_GT(ink[1], ink[0] * 6 / 5) << "bold is drawn bolder: " << ink[1] << " against " << ink[0];
        // One extra pixel is allowed for the thicker stroke of the last letter; a wider font would
        // shift it further.
        EXPECT_LE(right[1], right[0] + 1) << "bold keeps the letters' widths: no wider family stands in";
    }
}

TEST_F(FontFiles, BadFilesAreRefusedWithAReason)
{
    QTemporaryDir dir;
    // Passes the structure check, but the tables hold nothing a font engine can read.
    QByteArray hollow(12 + 3 * 16 + 64, '\0');
    // Writes the TrueType signature, so the file gets past the first check.
    putU32(hollow, 0, 0x00010000u);
    // Sets the low byte of the table count; the high byte is already 0.
    hollow[5] = 3;
    const char* tags[] = {"cmap", "glyf", "name"};
    for (int i = 0; i < 3; ++i) {
        hollow.replace(12 + i * 16, 4, tags[i]);
        // All three records point at the same 64 zero bytes from offset 60. They end at 60 + 64 =
        // 124, exactly the file size, so no table reaches past the end.
        putU32(hollow, 12 + i * 16 + 8, 12 + 3 * 16);
        putU32(hollow, 12 + i * 16 + 12, 64);
    }
    // Ensures that the refusal expected for this file further down comes from the font engine and
    // not from the structure check.
    ASSERT_EQ(fontFileProblem(hollow), std::nullopt);
    // Half of the real font still has its whole directory, so the message is about a table and not
    // about the directory.
    const std::pair<QString, QString> cases[] = {
        {dir.filePath(QStringLiteral("missing.ttf")), QStringLiteral("No font file was found at this path.")},
        {dir.path(), QStringLiteral("This path is a folder, not a font file.")},
        {writeFile(dir, QStringLiteral("empty.ttf"), {}), QStringLiteral("The font file is empty.")},
        {writeFile(dir, QStringLiteral("notes.otf"), "just some notes\n"),
         QStringLiteral("This file is not a TrueType or OpenType font.")},
        {writeFile(dir, QStringLiteral("cut.ttf"), ttf.left(ttf.size() / 2)),
         QStringLiteral("The font file is damaged: a table reaches past the end of the file.")},
        {writeFile(dir, QStringLiteral("hollow.ttf"), hollow),
         QStringLiteral("The font engine could not load this file.")},
    };
    const int families = QFontDatabase::families().size();
    for (const auto& [path, problem] : cases) {
        const CustomFonts::Loaded loaded = CustomFonts::loadFontFamily(path, QStringLiteral("VelkorAppFont"));
        EXPECT_FALSE(loaded.family) << path.toStdString();
        EXPECT_EQ(loaded.problem, problem) << path.toStdString();
    }
    EXPECT_EQ(QFontDatabase::families().size(), families) << "nothing refused stays registered";
    const CustomFonts::Loaded blank =
        CustomFonts::loadFontFamily(QStringLiteral("   "), QStringLiteral("VelkorAppFont"));
    // Neither a family nor a problem is set for a blank path, so a caller must not take a missing
    // family alone as an error.
    EXPECT_FALSE(blank.family);
    EXPECT_TRUE(blank.problem.isEmpty()) << "no file picked is no problem";
}

} // namespace
} // namespace velkor
