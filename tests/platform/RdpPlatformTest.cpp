/*
 * Checks two independent parts of the RDP client. Key tests feed evdev and native key codes to the
 * lookup functions and compare the set-one code and extended flag, or expect no result. Texture
 * tests create a texture in the channel, upload pixels, paint it into an image and read that image
 * back. Painting needs an id from create and an accepted update first.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "platform/LocalRdpTextureChannel.h"
#include "platform/RdpScanCodes.h"

// The RDP keys of native scan codes and the in-process texture channel.

namespace velkor::test {
namespace {

TEST(RdpScanCodes, EvdevKeysToSetOneWithTheExtendedFlag)
{
    struct Case
    {
        quint32 evdev;
        quint16 code;
        bool extended;
        const char* key;
    };
    // Several pairs share one code and differ only in the flag: evdev 28 and 96 both give 0x1C,
    // and just the keypad Enter is extended.
    const Case cases[] = {
        {1, 0x01, false, "Escape"},        {30, 0x1E, false, "A"},
        {28, 0x1C, false, "Enter"},        {96, 0x1C, true, "keypad Enter"},
        {29, 0x1D, false, "left Control"}, {97, 0x1D, true, "right Control"},
        {56, 0x38, false, "left Alt"},     {100, 0x38, true, "right Alt"},
        {98, 0x35, true, "keypad divide"}, {53, 0x35, false, "slash"},
        {55, 0x37, false, "keypad times"}, {99, 0x37, true, "PrintScreen"},
        {127, 0x5D, true, "context menu"}, {125, 0x5B, true, "left Meta"},
        {126, 0x5C, true, "right Meta"},   {110, 0x52, true, "Insert"},
        {111, 0x53, true, "Delete"},       {83, 0x53, false, "keypad Delete"},
        {102, 0x47, true, "Home"},         {107, 0x4F, true, "End"},
        {104, 0x49, true, "Page Up"},      {109, 0x51, true, "Page Down"},
        {103, 0x48, true, "Up"},           {108, 0x50, true, "Down"},
        {105, 0x4B, true, "Left"},         {106, 0x4D, true, "Right"},
        {72, 0x48, false, "keypad 8"},     {69, 0x45, false, "Num Lock"},
        {70, 0x46, false, "Scroll Lock"},  {87, 0x57, false, "F11"},
        {88, 0x58, false, "F12"},          {86, 0x56, false, "102nd key"},
        {58, 0x3A, false, "Caps Lock"},
    };
    for (const Case& c : cases) {
        const auto key = rdpScanCodeFromEvdev(c.evdev);
        ASSERT_TRUE(key) << c.key;
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(*key, (RdpScanCode{c.code, c.extended})) << c.key;
    }
    for (const quint32 none : {0u, 84u, 119u, 240u, 0xFFFFFFFFu})
        EXPECT_FALSE(rdpScanCodeFromEvdev(none)) << none;
#if defined(Q_OS_LINUX)
    // X11 and Wayland key codes are the evdev codes + 8.
    EXPECT_EQ(rdpScanCodeFromNative(38), (RdpScanCode{0x1E, false}));
    // 105 - 8 = 97, the right Control of the table above.
    EXPECT_EQ(rdpScanCodeFromNative(105), (RdpScanCode{0x1D, true}));
    // 0 lies below the offset of 8, and 8 itself gives evdev 0, which has no key.
    EXPECT_FALSE(rdpScanCodeFromNative(0));
    EXPECT_FALSE(rdpScanCodeFromNative(8));
#endif
}

TEST(LocalRdpTextures, UpdatesCountCopiesCheckSizesAndDrawBlueGreenRedAlpha)
{
    LocalRdpTextureChannel channel;
    const auto id = channel.create();
    ASSERT_TRUE(id);
    EXPECT_EQ(channel.stats(*id)->copyCount, 0);
    EXPECT_FALSE(channel.stats(*id)->hasPixels);

    // Two pixels: blue, then red, as blue-green-red-alpha bytes.
    const QByteArray px("\xff\x00\x00\xff\x00\x00\xff\xff", 8);
    // update returns an optional error text, empty on success. Here 2 x 1 pixels of 4 bytes match
    // the 8 bytes given.
    EXPECT_FALSE(channel.update(*id, 2, 1, px).value_or(QString()).size());
    EXPECT_TRUE(channel.update(*id, 2, 2, px).has_value()) << "too few bytes";
    EXPECT_TRUE(channel.update(*id, 0, 1, px).has_value());
    EXPECT_TRUE(channel.update(*id + 100, 2, 1, px).has_value()) << "unknown texture";
    const auto stats = channel.stats(*id);
    // Only the first update counts; the three refused ones leave the copy count and the pixels as
    // they were.
    EXPECT_EQ(stats->copyCount, 1);
    EXPECT_TRUE(stats->hasPixels);

    QImage target(4, 2, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
        // The inner scope ends the painter before the image's pixels are read.
        QPainter painter(&target);
        channel.paint(painter, *id, QRectF(1, 1, 2, 1));
    }
    EXPECT_EQ(target.pixel(1, 1), qRgb(0, 0, 255));
    EXPECT_EQ(target.pixel(2, 1), qRgb(255, 0, 0));
    EXPECT_EQ(target.pixel(0, 0), qRgb(255, 255, 255)) << "only the box is drawn";

    channel.dispose(*id);
    EXPECT_FALSE(channel.stats(*id));
    EXPECT_EQ(channel.textureCount(), 0);
    EXPECT_NE(channel.create(), id) << "ids are not reused";
}

// Text on a remote desktop shown in a smaller pane: strokes one pixel wide, each followed by a
// gap, must all still be there (lighter, not gone) after the shrink, at slight and at strong ones.
TEST(LocalRdpTextures, EveryThinStrokeSurvivesTheScaleToThePane)
{
    const struct
    {
        // Each stroke starts a period of source pixels. At 1024 shown at 960, a period of 4
        // shrinks to 3.75 target pixels; the last case enlarges instead.
        int width, shown, period;
    } cases[] = {{1024, 960, 4}, {1024, 600, 6}, {1280, 1000, 4}, {800, 1000, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " shown at " << c.shown);
        // Two rows of opaque white, four bytes a pixel.
        QByteArray px(qsizetype(c.width) * 2 * 4, char(0xff));
        for (int y = 0; y < 2; ++y) {
            // Zeroing three of the four bytes makes the pixel black and leaves its alpha at 0xff.
            for (int x = 0; x < c.width; x += c.period)
                std::fill_n(px.data() + (qsizetype(y) * c.width + x) * 4, 3, char(0));
        }
        LocalRdpTextureChannel channel;
        const auto id = channel.create();
        ASSERT_FALSE(channel.update(*id, c.width, 2, px));
        QImage target(c.shown, 2, QImage::Format_RGB32);
        // Red has a gray value of 87, so columns left unpainted would count as dark and upset the
        // number of strokes.
        target.fill(Qt::red);
        for (int round = 0; round < 2; ++round) { // the second from the kept copy
            QPainter painter(&target);
            channel.paint(painter, *id, QRectF(0, 0, c.shown, 2));
        }
        int strokes = 0;
        bool dark = false;
        for (int x = 0; x < c.shown; ++x) {
            // White is 255, so a stroke blended with its white surroundings still counts as long
            // as it falls below 230.
            const bool d = qGray(target.pixel(x, 1)) < 230;
            // Counts only the step from light to dark, so a stroke smeared over two columns is one
            // stroke, while two that merge lower the count.
            strokes += d && !dark;
            dark = d;
        }
        // Rounded up because the first stroke is at column 0: 1024 with a period of 6 gives 1029 /
        // 6 = 171, the last at column 1020.
        EXPECT_EQ(strokes, (c.width + c.period - 1) / c.period);
    }
}

} // namespace
} // namespace velkor::test
