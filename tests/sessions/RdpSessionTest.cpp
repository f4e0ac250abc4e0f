/*
 * Feeds made-up frame events into RDP sessions and checks what comes out at both ends: the state,
 * text and picture of the view, and the list of calls the native bridge recorded. Two plain tests
 * cover frame parsing and pointer mapping; the rest share a fixture in which open() makes a
 * session, showSession() puts it in the view and takeFrameEvent() plays the server. The fixture
 * replaces the view's clock and its texture channel, so pacing and texture failures are set by the
 * test. Real Qt timers still run, which is why delayed effects are awaited with waitUntil(). Tests
 * that compare recorded calls first clear the list, so that the opening call does not count.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

#include "native/SshAuth.h"
#include "platform/LocalRdpTextureChannel.h"
#include "sessions/RecordingNativeApi.h"
#include "sessions/SessionsKinds.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/rdp/RdpFrame.h"
#include "sessions/rdp/RdpInput.h"
#include "sessions/rdp/RdpSessionDriver.h"
#include "sessions/rdp/RdpView.h"

// RDP frames, the view's texture and fallback paths and its input, with a bridge that records calls.

namespace velkor::test {
namespace {

// Builds a frame of one colour, four bytes a pixel in the order blue, green, red, alpha.
// 0xFF112233 becomes the bytes 33 22 11 FF.
QByteArray pixels(int width, int height, quint32 argb)
{
    // The cast comes first so that the product is worked out in qsizetype, not int. Leaving the
    // buffer uninitialised is fine because its size is a multiple of four and the loop writes each
    // byte.
    QByteArray bytes(qsizetype(width) * height * 4, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); i += 4) {
        bytes[i] = char(argb & 0xFF);
        bytes[i + 1] = char((argb >> 8) & 0xFF);
        bytes[i + 2] = char((argb >> 16) & 0xFF);
        bytes[i + 3] = char(argb >> 24);
    }
    return bytes;
}

TEST(RdpFrameRecord, ErrorFramesGoodFramesAndSizeChecks)
{
    struct Case
    {
        qint64 width;
        qint64 height;
        qsizetype bytes;
        bool kept;
        bool error;
    };
    // A width or height of zero marks an error frame, and then the byte count is not checked.
    // Otherwise the count must be exactly width * height * 4: for 2x2 that is 16, so 15, 17 and 0
    // bytes are refused. 70000x70000 would need 19,600,000,000 bytes, a product that does not fit
    // in 32 bits.
    const Case cases[] = {
        {0, 576, 5, true, true},  {1024, 0, 5, true, true},
        {1, 1, 4, true, false},   {1024, 576, 1024 * 576 * 4, true, false},
        {2, 2, 15, false, false}, {2, 2, 17, false, false},
        {2, 2, 0, false, false},  {70000, 70000, 16, false, false},
    };
    for (const Case& c : cases) {
        const auto frame = RdpFrame::fromEvent(c.width, c.height, QByteArray(c.bytes, 'x'));
        EXPECT_EQ(frame.has_value(), c.kept) << c.width << "x" << c.height << " " << c.bytes;
        // A refused frame is an empty optional, so isError() may be asked only of a kept one.
        if (frame) {
            EXPECT_EQ(frame->isError(), c.error) << c.width << "x" << c.height;
        }
    }
    // The text is trimmed at both ends, and the two bytes that are not valid UTF-8 each turn into
    // U+FFFD instead of spoiling the whole message.
    const auto bad = RdpFrame::fromEvent(0, 0, QByteArray("  bad \xff\xfe utf-8 \n"));
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->errorText(), QStringLiteral("bad \uFFFD\uFFFD utf-8"));
    EXPECT_TRUE(RdpFrame::fromEvent(1, 1, pixels(1, 1, 0))->errorText().isEmpty());
}

TEST(RdpPointerMapping, InvertsTheCentredUniformPlacement)
{
    struct Case
    {
        QPointF position;
        QSizeF area;
        QPointF remote;
    };
    // The desktop is scaled by the smaller of the two ratios and centred. In a 2048x576 area the
    // scale is 1 with 512 spare pixels on the left, so x 1000 maps to 488 and x 100 is clamped to
    // 0. In 512x576 the scale is 0.5 and the picture starts at y 144, so y 288 maps to (288 - 144)
    // / 0.5 = 288. Results stay within 0..1023 and 0..575.
    const Case cases[] = {
        {{100, 0}, {2048, 576}, {0, 0}},        {{2000, 0}, {2048, 576}, {1023, 0}},
        {{1000, 300}, {2048, 576}, {488, 300}}, {{256, 288}, {512, 576}, {512, 288}},
        {{256, 10}, {512, 576}, {512, 0}},      {{-50, 9000}, {1024, 576}, {0, 575}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mapPointerToRemote(c.position, 1024, 576, c.area), c.remote)
            << c.position.x() << "," << c.position.y();
    // A half rounds up, so 2.5 gives 3 and not the even neighbour 2.
    EXPECT_EQ(roundRemote(2.5), 3);
    EXPECT_EQ(roundRemote(2.49), 2);
    // With no desktop width there is no scale to invert, and the origin is the answer.
    EXPECT_EQ(mapPointerToRemote({5, 5}, 0, 576, {100, 100}), QPointF(0, 0));
}

// A fake texture channel: counts its calls and may fail or report no pixels.
class FakeTextures final : public RdpTextureChannel
{
public:
    std::optional<qint64> create() override
    {
        ++creates;
        if (!canCreate)
            return std::nullopt;
        live.insert(nextId);
        // Ids start at 7 and a failed create() uses none up, so the tests can expect 7 for the
        // first texture made and 8 for the second.
        return nextId++;
    }
    std::optional<QString> update(qint64 id, int width, int height, const QByteArray& bytes) override
    {
        updates.append({id, width, height});
        lastBytes = bytes;
        ++copies[id];
        return updateReply;
    }
    std::optional<RdpTextureStats> stats(qint64 id) override
    {
        ++statsCalls;
        // Pixels are reported only after at least one update() for that id, and not at all while
        // showsPixels is off. That lets a test have a texture which takes its updates but never
        // shows them.
        return RdpTextureStats{copies.value(id), showsPixels && copies.value(id) > 0};
    }
    void dispose(qint64 id) override
    {
        live.remove(id);
        disposed.append(id);
    }
    void paint(QPainter&, qint64, const QRectF&) const override {}

    struct Update
    {
        qint64 id;
        int width;
        int height;
    };
    bool canCreate = true;
    bool showsPixels = true;
    std::optional<QString> updateReply;
    qint64 nextId = 7;
    int creates = 0;
    int statsCalls = 0;
    // Ids created and not yet disposed of; disposed keeps the order in which they went.
    QSet<qint64> live;
    QList<qint64> disposed;
    QList<Update> updates;
    QMap<qint64, qint64> copies;
    QByteArray lastBytes;
};

// Joins a workspace, a recording bridge and a shown view. A session reaches the view only when a
// test calls showSession(), so opening one and showing it can be checked apart.
class RdpViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The override has to be in place before a session is opened, or its calls would not land
        // in the recorder that the tests read.
        env.apiOverride = &api;
        // The view reads the time from this variable, so the time it measures between events moves
        // only when a test adds to clock. Expected waits can then be exact numbers.
        view.setClock([this] { return clock; });
        // The same size as the remote desktop that rdpOpen asks for, so with a 1024x576 frame the
        // scale is 1 and pane coordinates equal remote ones.
        view.resize(1024, 576);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // Waits for the connect to finish, then returns the newest session, which the workspace keeps
    // last in its list.
    WorkspaceState::SessionPtr open(const QString& title, const QString& password = QStringLiteral("pw"))
    {
        VaultHost::Fields f;
        f.title = title;
        f.kind = ConnectionKind::Rdp;
        f.host = QStringLiteral("127.0.0.1");
        f.port = 3389;
        f.username = QStringLiteral("ann");
        f.password = password;
        await(state.connectNewSession(VaultHost(f)));
        return state.sessions().last();
    }
    static RdpSessionDriver& driver(const WorkspaceState::SessionPtr& s)
    {
        // The cast gives null for another kind of driver, so pass only sessions of the Rdp kind,
        // such as those from open().
        return *qobject_cast<RdpSessionDriver*>(&s->driver());
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. env is built from lib, state from env and view from textures, so each must stand
    // below what it uses.
    NativeLib lib;
    RecordingNativeApi api;
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, test::sessionsKinds()};
    FakeTextures textures;
    RdpView view{textures};
    qint64 clock = 100000;
};

// Walks one session through its states by frames alone: an error frame gives Error, a good one
// Connected again, and neither a malformed frame nor one after closing changes anything.
TEST_F(RdpViewTest, OpensAtTheFixedSizeAndTakesStatusFromFramesAndTheStream)
{
    auto s = open(QStringLiteral("Desk"));
    ASSERT_EQ(api.callsTo(QStringLiteral("rdpOpen")),
              QStringList{QStringLiteral("rdpOpen(%1, 127.0.0.1, 3389, ann, pw, 1024, 576)").arg(s->id())});
    // A refused open is an empty stream: it ends at once.
    EXPECT_EQ(s->status(), ConnectionStatus::Disconnected);
    EXPECT_TRUE(s->driver().joinsSplitGroups());
    // One zero dimension is enough for an error frame. The log line below carries the text without
    // its outer blanks.
    driver(s).takeFrameEvent(0, 576, QByteArray(" Logon failed \n"));
    EXPECT_EQ(s->status(), ConnectionStatus::Error);
    EXPECT_TRUE(env.hasLog(QStringLiteral("RDP error for ann@127.0.0.1:3389 (Desk): Logon failed")));
    driver(s).takeFrameEvent(2, 2, pixels(2, 2, 0xFF0000FF));
    EXPECT_EQ(s->status(), ConnectionStatus::Connected);
    const int logs = int(env.logs.size());
    driver(s).takeFrameEvent(1024, 0, QByteArray("   "));
    EXPECT_EQ(s->status(), ConnectionStatus::Error);
    EXPECT_EQ(env.logs.size(), logs) << "a blank error is not logged";
    // A 2x2 frame needs 16 bytes and gets 3. Had it been taken as a good frame, the status would
    // have moved from Error to Connected.
    driver(s).takeFrameEvent(2, 2, QByteArray(3, 'x'));
    EXPECT_EQ(s->status(), ConnectionStatus::Error) << "a frame of the wrong byte count is dropped";

    state.closeSplitGroup(0);
    EXPECT_EQ(api.callsTo(QStringLiteral("rdpClose")),
              QStringList{QStringLiteral("rdpClose(%1)").arg(s->id())});
    EXPECT_TRUE(env.hasLog(QStringLiteral("RDP session closed by user: ann@127.0.0.1:3389 (Desk).")));
    // The frame itself is valid and would give Connected on an open session, so a status that
    // stays Error shows that closing cut the driver off. The pointer s keeps the session alive for
    // this call.
    driver(s).takeFrameEvent(2, 2, pixels(2, 2, 0));
    EXPECT_EQ(s->status(), ConnectionStatus::Error) << "a frame after closing changes nothing";
}

TEST_F(RdpViewTest, ShowsConnectingTheErrorTextAndTheDesktopOnItsTexture)
{
    auto s = open(QStringLiteral("Desk"));
    view.showSession(s);
    EXPECT_EQ(view.shownText(), QStringLiteral("Connecting\u2026"));
    // The texture exists as soon as the session is shown, before a first frame has arrived.
    ASSERT_EQ(view.textureId(), 7);
    EXPECT_FALSE(view.ctrlAltDelButton()->isVisible());

    // The escape character comes out as the visible symbol U+241B, so a control sequence in a
    // server's message is shown as text.
    driver(s).takeFrameEvent(0, 0, QByteArray("Access denied\x1b[2J"));
    EXPECT_EQ(view.shownText(), QStringLiteral("Access denied\u241B[2J"));
    EXPECT_FALSE(view.showsDesktop());

    driver(s).takeFrameEvent(4, 2, pixels(4, 2, 0xFF112233));
    EXPECT_TRUE(view.showsDesktop());
    EXPECT_TRUE(view.textureHasPixels());
    EXPECT_FALSE(view.hasFallbackImage()) << "released once the texture shows pixels";
    EXPECT_TRUE(view.shownText().isEmpty());
    EXPECT_TRUE(view.ctrlAltDelButton()->isVisible());
    // Still one update: the error frame before it was shown as text and never pushed to the
    // texture.
    ASSERT_EQ(textures.updates.size(), 1);
    EXPECT_EQ(textures.updates[0].width, 4);
    // For a 4x2 picture the ratios are 1024 / 4 = 256 and 576 / 2 = 288. The smaller one wins,
    // giving 1024x512, and the 64 rows left over are split into 32 above and 32 below.
    EXPECT_EQ(view.pictureRect(), QRectF(0, 32, 1024, 512)) << "scaled uniformly, centred";

    // An error after a good picture must take the desktop away again, but the texture id survives,
    // so the next picture needs no new texture.
    driver(s).takeFrameEvent(1, 0, QByteArray("Connection lost"));
    EXPECT_EQ(view.shownText(), QStringLiteral("Connection lost"));
    EXPECT_FALSE(view.textureHasPixels());
    EXPECT_EQ(view.textureId(), 7) << "the texture is kept for the next picture";
}

// The chip keeps its picture between frames: it must still look like the button it is, and change
// with the button's state.
TEST_F(RdpViewTest, TheChipLooksLikeAPlainButtonInEachStateItPassesThrough)
{
    auto s = open(QStringLiteral("Desk"));
    view.showSession(s);
    driver(s).takeFrameEvent(4, 2, pixels(4, 2, 0xFF112233));
    QPushButton* chip = view.ctrlAltDelButton();
    ASSERT_TRUE(chip->isVisible());
    // The reference button gets the palette through its parent, and its font and size directly, so
    // that any difference found is due to how the chip is drawn.
    QWidget plainParent;
    plainParent.setPalette(view.palette());
    QPushButton plain(chip->text(), &plainParent);
    plain.setFont(chip->font());
    plain.resize(chip->size());
    plainParent.resize(chip->size());
    // Allows a difference of 2 in each colour channel, enough for rounding in blending. Images of
    // different sizes never match, which is why the reference is resized along with the chip.
    const auto near = [](const QImage& a, const QImage& b) {
        if (a.size() != b.size())
            return false;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 ||
                    std::abs(qBlue(p) - qBlue(q)) > 2 || std::abs(qAlpha(p) - qAlpha(q)) > 2)
                    return false;
            }
        return true;
    };
    const QImage up = chip->grab().toImage();
    EXPECT_TRUE(near(up, plain.grab().toImage()));
    chip->setDown(true);
    plain.setDown(true);
    const QImage down = chip->grab().toImage();
    // Compared with the released picture first: a chip that went on showing its kept picture would
    // fail here.
    EXPECT_FALSE(near(down, up)) << "pressed, it is drawn again";
    EXPECT_TRUE(near(down, plain.grab().toImage()));
    // State, text and size change together before the next grab, so the kept picture has to be
    // replaced on account of all three.
    chip->setDown(false);
    chip->setText(QStringLiteral("Ctrl+Alt+Del!"));
    chip->adjustSize();
    plain.setText(chip->text());
    plain.setDown(false);
    plain.resize(chip->size());
    EXPECT_TRUE(near(chip->grab().toImage(), plain.grab().toImage())) << "new text, new size";
}

// The gap is counted from the last push, not from the last frame, so a steady stream of frames
// cannot put the push off for ever.
TEST_F(RdpViewTest, TexturePushesAreSixteenMsApartAndTheLastOfABurstFollowsOnATimer)
{
    auto s = open(QStringLiteral("Desk"));
    view.showSession(s);
    driver(s).takeFrameEvent(2, 2, pixels(2, 2, 1));
    ASSERT_EQ(textures.updates.size(), 1);
    clock += 5;
    driver(s).takeFrameEvent(2, 2, pixels(2, 2, 2));
    EXPECT_EQ(textures.updates.size(), 1);
    // 16 ms less the 5 that have passed since the first push.
    EXPECT_EQ(view.pushTimerRemaining(), 11);
    clock += 3;
    // Another frame in the burst replaces the waiting pixels but leaves the deadline alone: 5 + 3
    // = 8 ms have passed, so 8 remain. The fill values 1, 2 and 3 tell which frame was pushed.
    driver(s).takeFrameEvent(2, 2, pixels(2, 2, 3));
    EXPECT_EQ(view.pushTimerRemaining(), 8);
    // Brings the view's clock to the full 16 ms, so that the push is due by that clock when the
    // real timer fires.
    clock += 8;
    ASSERT_TRUE(waitUntil([&] { return textures.updates.size() == 2; }, 2000));
    EXPECT_EQ(textures.lastBytes, pixels(2, 2, 3)) << "the newest pixels";
    // A rebuild of the workspace hands the same frame in again.
    const qint64 seq = view.frameSeq();
    // A full gap since the second push, so the frame handed in again goes out at once, without the
    // timer. It counts as a new frame although its pixels are the same.
    clock += 16;
    view.showSession(s);
    EXPECT_EQ(view.frameSeq(), seq + 1);
    EXPECT_EQ(textures.updates.size(), 3);
}

TEST_F(RdpViewTest, WithoutATextureTheFallbackImageShowsAndAnotherSessionGetsANewTexture)
{
    // Must be set before showSession(), since that is when the view asks for its texture.
    textures.canCreate = false;
    auto a = open(QStringLiteral("A"));
    view.showSession(a);
    EXPECT_FALSE(view.textureId());
    driver(a).takeFrameEvent(2, 2, pixels(2, 2, 1));
    EXPECT_TRUE(view.hasFallbackImage());
    EXPECT_TRUE(view.showsDesktop());

    // The channel works again from here, and the next session shown gets a texture without the
    // view being made anew.
    textures.canCreate = true;
    auto b = open(QStringLiteral("B"));
    view.showSession(b);
    ASSERT_EQ(view.textureId(), 7);
    EXPECT_EQ(view.frameSeq(), 0) << "the new session's frame count starts again";
    EXPECT_FALSE(view.showsDesktop());
    driver(b).takeFrameEvent(2, 2, pixels(2, 2, 1));
    EXPECT_EQ(view.frameSeq(), 1);
    auto c = open(QStringLiteral("C"));
    view.showSession(c);
    // Showing C gave up B's texture 7 before the view went on with 8: a view holds one texture at
    // a time.
    EXPECT_EQ(textures.disposed, QList<qint64>{7});
    EXPECT_EQ(view.textureId(), 8);
    // The session count serves as the index of the last group, which holds because each session
    // opened here has a group of its own.
    state.closeSplitGroup(int(state.sessions().size()) - 1);
    c.reset(); // the last holder of the closed session
    EXPECT_TRUE(textures.live.isEmpty()) << "a closed session's texture goes with it";
}

// The fallback image shrinks to the pane as the texture does: a one-pixel stroke every four
// columns of a 1024-pixel desktop is still there, each one, in a 960-pixel pane.
TEST_F(RdpViewTest, TheFallbackImageKeepsThinStrokesWhenScaledToThePane)
{
    // Without a texture the view has to draw the fallback image itself, which is the scaling under
    // test.
    textures.canCreate = false;
    view.resize(960, 540);
    auto s = open(QStringLiteral("A"));
    view.showSession(s);
    QByteArray px = pixels(1024, 576, 0xFFFFFFFF);
    for (int y = 0; y < 576; ++y) {
        // Sets blue, green and red to zero and leaves alpha at 0xFF, so the stroke is opaque
        // black. The pixel at x = 4, y = 1 starts at byte (1024 + 4) * 4 = 4112.
        for (int x = 0; x < 1024; x += 4)
            std::fill_n(px.data() + (qsizetype(y) * 1024 + x) * 4, 3, char(0));
    }
    driver(s).takeFrameEvent(1024, 576, px);
    ASSERT_TRUE(waitUntil([&] { return view.hasFallbackImage(); }));
    const QImage shown = view.grab().toImage();
    int strokes = 0;
    bool dark = false;
    for (int x = 0; x < shown.width(); ++x) {
        // Reads one row, halfway down the 540. A stroke is 0.9375 pixels wide after scaling and
        // may be spread over two columns as grey, so anything clearly darker than white counts as
        // dark.
        const bool d = qGray(shown.pixel(x, 270)) < 230;
        // Counts only the step from light to dark, so a stroke spread over two columns counts
        // once. Strokes lie 3.75 pixels apart, which leaves light between them, and 1024 / 4 = 256
        // must be found.
        strokes += d && !dark;
        dark = d;
    }
    EXPECT_EQ(strokes, 256);
}

TEST_F(RdpViewTest, ATextureThatNeverShowsPixelsKeepsTheFallbackImage)
{
    // The texture still accepts its update here. What the view must go by is whether pixels are
    // reported, or the pane would stay blank when the fallback is released too early.
    textures.showsPixels = false;
    auto s = open(QStringLiteral("Desk"));
    view.showSession(s);
    driver(s).takeFrameEvent(2, 2, pixels(2, 2, 1));
    EXPECT_TRUE(view.hasFallbackImage());
    EXPECT_FALSE(view.textureHasPixels());
    EXPECT_TRUE(view.shownText().isEmpty());
}

// Follows input from Qt events to bridge calls. What was pressed and not released is remembered
// along the way, because losing the focus has to undo exactly that.
TEST_F(RdpViewTest, KeysButtonsAndMovesReachTheSessionAndFocusLossReleasesThem)
{
    auto s = open(QStringLiteral("Desk"));
    view.showSession(s);
    driver(s).takeFrameEvent(1024, 576, pixels(1024, 576, 0xFF000000));
    view.activateWindow();
    view.setFocus();
    api.calls.clear();

    // The key is unknown and the text empty, so the scan code alone can decide what is sent.
    const auto key = [&](QEvent::Type type, quint32 nativeCode, bool repeat = false) {
        QKeyEvent e(type, Qt::Key_unknown, Qt::NoModifier, nativeCode, 0, 0, QString(), repeat);
        QApplication::sendEvent(&view, &e);
    };
    const QString id = s->id();
    key(QEvent::KeyPress, 38); // a
    key(QEvent::KeyRelease, 38);
    key(QEvent::KeyPress, 105);         // right Control
    key(QEvent::KeyPress, 0);           // no scan code: nothing
    key(QEvent::KeyPress, 104);         // keypad Enter
    key(QEvent::KeyRelease, 104, true); // an auto-repeat's release is not sent
    key(QEvent::KeyPress, 104, true);
    // Code 38 is sent as 30. Right Control goes out as 29 with the last argument true, while the
    // Control of Ctrl+Alt+Del below is 29 with false: that flag tells apart keys sharing a code. A
    // repeated press is sent again, hence 28 twice, but its release is not, so the key stays held.
    EXPECT_EQ(api.callsTo(QStringLiteral("rdpKey")),
              (QStringList{QStringLiteral("rdpKey(%1, 30, true, false)").arg(id),
                           QStringLiteral("rdpKey(%1, 30, false, false)").arg(id),
                           QStringLiteral("rdpKey(%1, 29, true, true)").arg(id),
                           QStringLiteral("rdpKey(%1, 28, true, true)").arg(id),
                           QStringLiteral("rdpKey(%1, 28, true, true)").arg(id)}));

    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
    QTest::mousePress(&view, Qt::RightButton, Qt::NoModifier, QPoint(100, 50));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
    // Buttons are sent with their position, while the move to that position may follow later and
    // has to be awaited. Three button events at one point give a single move.
    ASSERT_TRUE(waitUntil([&] { return !api.callsTo(QStringLiteral("rdpMouseMove")).isEmpty(); }, 2000));
    EXPECT_EQ(api.callsTo(QStringLiteral("rdpMouseMove")),
              QStringList{QStringLiteral("rdpMouseMove(%1, 100, 50)").arg(id)});
    EXPECT_EQ(api.callsTo(QStringLiteral("rdpMouseButton")),
              (QStringList{QStringLiteral("rdpMouseButton(%1, 1, true, 100, 50)").arg(id),
                           QStringLiteral("rdpMouseButton(%1, 2, true, 100, 50)").arg(id),
                           QStringLiteral("rdpMouseButton(%1, 1, false, 100, 50)").arg(id)}));

    // The focus goes elsewhere: the held keys and the secondary button are let go.
    api.calls.clear();
    QWidget other;
    other.setFocusPolicy(Qt::StrongFocus);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // The event is sent by hand, so the releases do not depend on how the window system moves the
    // focus, and they can be read straight after sendEvent().
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(&view, &out);
    QStringList released = api.calls;
    // The order of the releases is not part of what is checked, so both lists are compared sorted.
    released.sort();
    // Key 30 and the left button were already released and must not appear. Key 28 went down twice
    // but is let go once.
    EXPECT_EQ(released, (QStringList{QStringLiteral("rdpKey(%1, 28, false, true)").arg(id),
                                     QStringLiteral("rdpKey(%1, 29, false, true)").arg(id),
                                     QStringLiteral("rdpMouseButton(%1, 2, false, 100, 50)").arg(id)}));

    api.calls.clear();
    view.ctrlAltDelButton()->click();
    // Three presses and three releases, the releases in reverse order, so that both modifiers are
    // still down while key 83 goes down and up.
    ASSERT_TRUE(waitUntil([&] { return api.calls.size() == 6; }, 2000));
    EXPECT_EQ(api.calls, (QStringList{QStringLiteral("rdpKey(%1, 29, true, false)").arg(id),
                                      QStringLiteral("rdpKey(%1, 56, true, false)").arg(id),
                                      QStringLiteral("rdpKey(%1, 83, true, true)").arg(id),
                                      QStringLiteral("rdpKey(%1, 83, false, true)").arg(id),
                                      QStringLiteral("rdpKey(%1, 56, false, false)").arg(id),
                                      QStringLiteral("rdpKey(%1, 29, false, false)").arg(id)}));
}

// Keys go to the remote side and on to the view's parents: the view does not consume them.
TEST_F(RdpViewTest, ForwardedKeysAreNotConsumed)
{
    // Stands as the view's parent and notes the key events that reach it. Qt passes a key event on
    // to the parent widget only if the child left it unaccepted.
    struct KeyWatcher final : QWidget
    {
        QList<QPair<QEvent::Type, quint32>> seen;
        void keyPressEvent(QKeyEvent* e) override { seen.append({e->type(), e->nativeScanCode()}); }
        void keyReleaseEvent(QKeyEvent* e) override { seen.append({e->type(), e->nativeScanCode()}); }
    } parent;
    parent.resize(1024, 576);
    view.setParent(&parent);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    auto s = open(QStringLiteral("Desk"));
    view.showSession(s);
    driver(s).takeFrameEvent(1024, 576, pixels(1024, 576, 0xFF000000));
    ASSERT_TRUE(view.showsDesktop());
    api.calls.clear();
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent e(type, Qt::Key_A, Qt::NoModifier, 38, 0, 0, QStringLiteral("a"));
        QApplication::sendEvent(&view, &e);
    }
    EXPECT_EQ(api.callsTo(QStringLiteral("rdpKey")),
              (QStringList{QStringLiteral("rdpKey(%1, 30, true, false)").arg(s->id()),
                           QStringLiteral("rdpKey(%1, 30, false, false)").arg(s->id())}));
    EXPECT_EQ(parent.seen,
              (QList<QPair<QEvent::Type, quint32>>{{QEvent::KeyPress, 38}, {QEvent::KeyRelease, 38}}));
    // The parent lives on the stack and deletes its children when it goes. The view is a member of
    // the fixture, so it has to be detached first or it would be destroyed twice.
    view.setParent(nullptr);
}

// While the view is hidden (another session in front), it stops asking its texture for pixels.
TEST_F(RdpViewTest, ThePixelPollStopsWhileTheViewIsHidden)
{
    // The poll goes on as long as no pixels are reported, so this keeps it running until the view
    // is hidden.
    textures.showsPixels = false;
    auto s = open(QStringLiteral("Desk"));
    view.showSession(s);
    driver(s).takeFrameEvent(2, 2, pixels(2, 2, 1));
    ASSERT_TRUE(waitUntil([&] { return textures.statsCalls >= 2; }, 2000)) << "the poll runs while shown";
    view.hide();
    // Lets a poll that was already due when the view was hidden run out before the count is taken.
    // The five further delays then leave room for several polls, had they gone on.
    QTest::qWait(RdpView::pollDelayMs);
    const int asked = textures.statsCalls;
    QTest::qWait(RdpView::pollDelayMs * 5);
    EXPECT_EQ(textures.statsCalls, asked);
    view.show();
    // Well past the 16 ms between pushes, so the new frame is not held back.
    clock += 100;
    driver(s).takeFrameEvent(2, 2, pixels(2, 2, 2));
    EXPECT_TRUE(waitUntil([&] { return textures.statsCalls > asked; }, 2000))
        << "and starts again when shown";
}

// A password the master key cannot open is never sent: the pane says why.
TEST_F(RdpViewTest, ALockedPasswordIsNeverSent)
{
    auto s = open(QStringLiteral("Desk"), QStringLiteral("velkor-enc-v1|salt|nonce|cipher|tag"));
    view.showSession(s);
    // The refusal comes before the native call, so the error state and its text arise without any
    // frame.
    EXPECT_TRUE(api.callsTo(QStringLiteral("rdpOpen")).isEmpty());
    EXPECT_EQ(s->status(), ConnectionStatus::Error);
    EXPECT_TRUE(view.shownText().startsWith(QStringLiteral("The saved password of this host is encrypted")))
        << view.shownText().toStdString();
    EXPECT_FALSE(view.showsDesktop());
}

// The native side refuses a certificate that is not pinned with the known-host marker as the error
// frame's text: the user is asked, as for an SSH host key, and the pin travels with the next open.
TEST_F(RdpViewTest, AnUntrustedCertificateAsksAndATrustedOneConnectsAgainWithItsPin)
{
    // A SHA-256 digest is 32 bytes, or 256 bits. At 6 bits a character, unpadded base64 needs 43
    // characters, so the made-up fingerprints have the length of real ones.
    const QString fingerprint = QStringLiteral("SHA256:") + QString(43, QLatin1Char('Q'));
    const QString other = QStringLiteral("SHA256:") + QString(43, QLatin1Char('R'));
    // Builds the error text that stands for a refused certificate. The expected fingerprint is
    // empty for a new server and holds the pinned one for a mismatch.
    const auto marker = [](const QString& status, const QString& id, const QString& presented,
                           const QString& expected) {
        return QStringLiteral("velkor-knownhost-v1|%1|%2|%3|%4|")
            .arg(status, id, presented, expected)
            .toUtf8();
    };
    auto s = open(QStringLiteral("Desk"));
    view.showSession(s);
    api.calls.clear();
    const int logs = int(env.logs.size());

    driver(s).takeFrameEvent(
        0, 0, marker(QStringLiteral("new"), QStringLiteral("127.0.0.1:3389"), fingerprint, {}));
    EXPECT_EQ(view.shownText(), QStringLiteral("Connecting\u2026")) << "the marker is never shown";
    const QString asked = answerHostKeyPrompt(false);
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Trust this certificate?"))) << asked.toStdString();
    EXPECT_TRUE(asked.contains(fingerprint)) << asked.toStdString();
    ASSERT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Error; }, 2000));
    EXPECT_EQ(view.shownText(), QStringLiteral("Certificate not trusted."));
    // Refusing must leave no trace: nothing is pinned and no new open is tried until the user asks
    // for it.
    EXPECT_TRUE(env.known.isEmpty());
    EXPECT_TRUE(api.callsTo(QStringLiteral("rdpOpen")).isEmpty());
    EXPECT_EQ(env.logs.size(), logs + 1) << "only the refusal is logged, never the marker";

    // "Try again" connects again; the server refuses once more, and this time it is trusted.
    ASSERT_TRUE(view.tryAgainButton()->isVisibleTo(&view));
    QTest::mouseClick(view.tryAgainButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !api.callsTo(QStringLiteral("rdpOpen")).isEmpty(); }, 2000));
    // The old native session is closed before the new one opens, because both use the same session
    // id.
    EXPECT_EQ(api.calls.first(), QStringLiteral("rdpClose(%1)").arg(s->id()));
    EXPECT_FALSE(view.tryAgainButton()->isVisibleTo(&view));
    api.calls.clear();

    driver(s).takeFrameEvent(
        0, 0, marker(QStringLiteral("new"), QStringLiteral("127.0.0.1:3389"), fingerprint, {}));
    EXPECT_FALSE(answerHostKeyPrompt(true).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !api.callsTo(QStringLiteral("rdpOpen")).isEmpty(); }, 2000));
    EXPECT_EQ(env.known, (QMap<QString, QString>{{QStringLiteral("127.0.0.1:3389"), fingerprint}}));
    EXPECT_EQ(api.calls.first(), QStringLiteral("rdpClose(%1)").arg(s->id()));
    // With a pin stored, the password argument carries the pin and the password packed together.
    // The first open of a host without pins sends the bare password.
    const QString reopened = api.callsTo(QStringLiteral("rdpOpen")).first();
    EXPECT_EQ(reopened, QStringLiteral("rdpOpen(%1, 127.0.0.1, 3389, ann, %2, 1024, 576)")
                            .arg(s->id(), packSshAuth({{QStringLiteral("127.0.0.1:3389"), fingerprint}},
                                                      QStringLiteral("pw"), std::nullopt)));

    // A change is asked as one, with the pinned and the presented fingerprint.
    driver(s).takeFrameEvent(
        0, 0, marker(QStringLiteral("mismatch"), QStringLiteral("127.0.0.1:3389"), other, fingerprint));
    const QString changed = answerHostKeyPrompt(true);
    EXPECT_TRUE(changed.startsWith(QStringLiteral("Certificate changed"))) << changed.toStdString();
    EXPECT_TRUE(changed.contains(QStringLiteral("[Update certificate]"))) << changed.toStdString();
    // Accepting the change replaces the pin under the same host and port, so later connections are
    // held to the new certificate.
    ASSERT_TRUE(waitUntil([&] { return env.known.value(QStringLiteral("127.0.0.1:3389")) == other; }, 2000));

    // A marker for another server (a redirection) is not asked about under this host's name.
    api.calls.clear();
    driver(s).takeFrameEvent(0, 0,
                             marker(QStringLiteral("new"), QStringLiteral("10.0.0.9:3389"), fingerprint, {}));
    // That no dialog opens cannot be awaited, so the test gives it 50 ms to appear. The pane shows
    // a general message instead, and the session is neither closed nor opened again.
    QTest::qWait(50);
    EXPECT_EQ(openConfirmDialog(), nullptr);
    EXPECT_EQ(view.shownText(),
              QStringLiteral("The RDP server presented a certificate that is not trusted."));
    EXPECT_TRUE(api.calls.isEmpty());
}

TEST_F(RdpViewTest, MovesAreCoalescedAndHoverDoesNotTakeTheFocus)
{
    auto s = open(QStringLiteral("Desk"));
    view.showSession(s);
    driver(s).takeFrameEvent(1024, 576, pixels(1024, 576, 0xFF000000));
    view.clearFocus();
    api.calls.clear();
    QMouseEvent move1(QEvent::MouseMove, QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move1);
    // The second move comes 5 ms after the first on the view's clock, soon enough to replace it
    // before it has been sent.
    clock += 5;
    QMouseEvent move2(QEvent::MouseMove, QPointF(20, 30), view.mapToGlobal(QPointF(20, 30)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move2);
    ASSERT_TRUE(waitUntil([&] { return !api.calls.isEmpty(); }, 2000));
    // A further wait after the first call, so that a late send of the first position would show up
    // as a second entry.
    QTest::qWait(50);
    EXPECT_EQ(api.calls, QStringList{QStringLiteral("rdpMouseMove(%1, 20, 30)").arg(s->id())});
    EXPECT_FALSE(view.hasFocus());
    // The position last sent is not sent again.
    clock += 100;
    // The clock is 100 ms further on, so the pacing no longer holds a move back and only the
    // unchanged position can be the reason that nothing is sent.
    QApplication::sendEvent(&view, &move2);
    QTest::qWait(50);
    EXPECT_EQ(api.calls.size(), 1);
}

} // namespace
} // namespace velkor::test
