/*
 * Builds frame messages byte by byte and runs them through detail::readStreamMessage, checking the
 * decoded fields and also the address the pixels end up at. The tests vary who else holds the
 * buffer, where the pixels stop and how the message is broken. The address checks rest on
 * QByteArray's implicit sharing: a message moved in has one owner, while one passed as a copy has
 * two.
 */
#include <gtest/gtest.h>

#include <QByteArray>

#include "contract/NativeContract.h"
#include "native/NativeStream.h"
#include "native/WireCodec.h"

// A stream's events as the sink reads them: a frame's pixels, the last field of its event, keep the
// message's own buffer instead of being copied out of it, and every malformed shape still fails.

namespace velkor::test {
namespace {

using Frame = wire::AppType<contract::RdpFrameEvent>;

// Writes one action byte 0, then width and height as two little-endian bytes each and count as
// four, so the pixels start at offset 9. count is written as given and not taken from
// pixels.size(), which lets a case make the two disagree; -1 goes out as FF FF FF FF.
QByteArray frameMessage(quint16 width, quint16 height, qint32 count, const QByteArray& pixels)
{
    QByteArray m(1, '\0');
    m.append(char(width & 0xFF)).append(char(width >> 8));
    m.append(char(height & 0xFF)).append(char(height >> 8));
    for (int i = 0; i < 4; ++i)
        m.append(char((quint32(count) >> (8 * i)) & 0xFF));
    return m + pixels;
}

// Takes the message by value so that the caller settles its ownership: std::move hands over the
// reference, while an lvalue leaves a second one with the caller.
detail::StreamMessage read(QByteArray message, Frame& frame, Error& error)
{
    const contract::OpInfo& op = *contract::findOp(contract::op::rdpOpen::number);
    return detail::readStreamMessage<Frame>(std::move(message), op,
                                            &wire::Codec<contract::RdpFrameEvent>::read, frame, error);
}

TEST(StreamMessage, AFramesPixelsKeepTheMessagesBuffer)
{
    const QByteArray pixels = QByteArray::fromHex("0102030405060708");
    QByteArray message = frameMessage(2, 1, 8, pixels);
    // Noted before the move, because message no longer holds this buffer afterwards; constData()
    // does not detach, so the address is that of the buffer handed over.
    const char* start = message.constData();
    Frame frame;
    Error error;
    ASSERT_EQ(read(std::move(message), frame, error), detail::StreamMessage::Event);
    EXPECT_EQ(frame.width, 2);
    EXPECT_EQ(frame.height, 1);
    EXPECT_EQ(frame.rgba, pixels);
    // The header dropped from the front, not the pixels copied elsewhere.
    EXPECT_EQ(frame.rgba.constData(), start + 9);
}

TEST(StreamMessage, ASharedMessageIsCopiedAndStaysAsItWas)
{
    const QByteArray message = frameMessage(1, 1, 4, QByteArray::fromHex("0a0b0c0d"));
    Frame frame;
    Error error;
    ASSERT_EQ(read(message, frame, error), detail::StreamMessage::Event);
    EXPECT_EQ(frame.rgba, QByteArray::fromHex("0a0b0c0d"));
    EXPECT_NE(frame.rgba.constData(), message.constData() + 9);
    EXPECT_EQ(message, frameMessage(1, 1, 4, QByteArray::fromHex("0a0b0c0d")));
}

TEST(StreamMessage, PixelsThatDoNotRunToTheEndAreCopiedOut)
{
    Frame frame;
    Error error;
    // The count says 4 but six bytes follow, so "EF" is left over; that is still an event and not
    // a failure.
    ASSERT_EQ(read(frameMessage(1, 1, 4, QByteArrayLiteral("abcdEF")), frame, error),
              detail::StreamMessage::Event);
    EXPECT_EQ(frame.rgba, QByteArrayLiteral("abcd"));
}

struct Malformed
{
    const char* name;
    QByteArray message;
};

class MalformedFrames : public testing::TestWithParam<Malformed>
{
};

TEST_P(MalformedFrames, FailWithAReason)
{
    Frame frame;
    Error error;
    EXPECT_EQ(read(GetParam().message, frame, error), detail::StreamMessage::Failed);
    EXPECT_FALSE(error.message.isEmpty());
}

// The first case claims 8 bytes and carries 4. The last keeps 6 of the 9 header bytes: the action,
// width, height and just the first byte of the count.
INSTANTIATE_TEST_SUITE_P(
    StreamMessage, MalformedFrames,
    testing::Values(Malformed{"CountBeyondTheEnd", frameMessage(1, 1, 8, QByteArray(4, 'x'))},
                    Malformed{"NegativeCount", frameMessage(1, 1, -1, QByteArray(4, 'x'))},
                    Malformed{"CutInTheHeader", frameMessage(1, 1, 4, {}).left(6)}),
    [](const testing::TestParamInfo<Malformed>& info) { return std::string(info.param.name); });

} // namespace
} // namespace velkor::test
