/*
 * Shows the driver's newest frame and sends keyboard and pointer input back to it. A frame goes to
 * a texture of the channel, and until that texture reports pixels a decoded QImage is painted in
 * its place. Pushes, decodes and pointer moves are rate-limited by single-shot timers that take
 * the newest data when they fire, so frames in between are skipped. showSession() binds a driver
 * and resets all that belonged to the last one. Keys and buttons sent as down are remembered, so
 * that they can be released when the focus, the desktop or the session goes.
 */
#include "sessions/rdp/RdpView.h"

#include <QDateTime>
#include <QDebug>
#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include "platform/RdpScanCodes.h"
#include "platform/RdpTextureChannel.h"
#include "sessions/WorkspaceSession.h"
#include "sessions/rdp/RdpInput.h"
#include "sessions/rdp/RdpSessionDriver.h"
#include "widgets/PlainText.h"

namespace velkor {

namespace {

const QString connectingText = QStringLiteral("Connecting\u2026");
constexpr int chipMargin = 10;

qint64 wallClockMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The chip sits on the desktop, which repaints under it with every frame, and so does the chip:
// its picture is kept while nothing it is drawn from changed, instead of laying its text out and
// drawing it again for each frame.
class DesktopChip final : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    // Draws the button into a pixmap when its look has changed, and otherwise just copies the kept
    // pixmap to the screen.
    void paintEvent(QPaintEvent*) override
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        const qreal ratio = devicePixelRatioF();
        // Collects what the drawing depends on. Hover, press and focus are part of the state
        // flags, so they lead to a new picture too.
        const Look look{option.state,
                        option.features,
                        option.rect.size(),
                        option.text,
                        option.palette.cacheKey(),
                        font(),
                        option.icon.cacheKey(),
                        ratio,
                        style()};
        if (m_picture.isNull() || look != m_look) {
            // The pixmap is sized in device pixels: a 100 x 30 button at ratio 1.5 gets 150 x 45.
            // Setting the ratio on it makes it draw at 100 x 30 again.
            QPixmap picture(option.rect.size() * ratio);
            picture.setDevicePixelRatio(ratio);
            // Pixels the style leaves out, such as those outside rounded corners, must let the
            // desktop show through.
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
            // Painting has to end before the pixmap is assigned, since copying one that is still
            // being painted on makes a deep copy.
            painter.end();
            m_picture = picture;
            m_look = look;
        }
        QPainter(this).drawPixmap(0, 0, m_picture);
    }

private:
    // Anything new that affects how the chip is drawn needs a field here, or the chip keeps
    // showing an outdated picture. Palette and icon are compared by cache key, which changes with
    // their content.
    struct Look
    {
        QStyle::State state;
        QStyleOptionButton::ButtonFeatures features;
        QSize size;
        QString text;
        qint64 palette = 0;
        QFont font;
        qint64 icon = 0;
        qreal ratio = 1;
        const QStyle* style = nullptr;
        bool operator==(const Look&) const = default;
    };
    Look m_look;
    QPixmap m_picture;
};

} // namespace

RdpView::RdpView(RdpTextureChannel& textures, QWidget* parent)
    : SessionPane(parent), m_textures(textures), m_nowMs(wallClockMs),
      m_ctrlAltDel(new DesktopChip(QStringLiteral("Ctrl+Alt+Del"), this)),
      m_tryAgain(new QPushButton(QStringLiteral("Try again"), this))
{
    m_tryAgain->setObjectName(QStringLiteral("rdpTryAgain"));
    m_tryAgain->hide();
    connect(m_tryAgain, &QPushButton::clicked, this, [this] {
        if (m_driver)
            m_driver->retry();
    });
    setObjectName(QStringLiteral("rdpView"));
    // Clicks take the keyboard; a pointer that only passes over does not.
    setFocusPolicy(Qt::ClickFocus);
    // Without tracking, Qt reports moves just while a button is held, and the remote pointer would
    // not follow a plain hover.
    setMouseTracking(true);
    // Qt no longer clears the background before painting, so paintEvent() has to cover every pixel
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(64, 64);
    m_ctrlAltDel->setObjectName(QStringLiteral("rdpCtrlAltDel"));
    // If the chip took the focus, the view would lose it and release all held keys.
    m_ctrlAltDel->setFocusPolicy(Qt::NoFocus);
    m_ctrlAltDel->setCursor(Qt::PointingHandCursor);
    m_ctrlAltDel->hide();
    connect(m_ctrlAltDel, &QPushButton::clicked, this, [this] {
        setFocus(Qt::OtherFocusReason);
        if (m_driver)
            m_driver->sendCtrlAltDel();
    });
    // Single shots, because each timer stands for one postponed piece of work and is started again
    // when more is due.
    for (QTimer* timer : {&m_pushTimer, &m_decodeTimer, &m_moveTimer})
        timer->setSingleShot(true);
    connect(&m_pushTimer, &QTimer::timeout, this, &RdpView::pushTextureFrame);
    connect(&m_decodeTimer, &QTimer::timeout, this, &RdpView::decodeFallbackFrame);
    connect(&m_moveTimer, &QTimer::timeout, this, &RdpView::sendPendingMouseMove);
}

RdpView::~RdpView()
{
    // Goes first, while the driver pointer is still set, so that the remote side is not left with
    // keys or buttons down.
    releaseEverything();
    disposeTexture();
}

void RdpView::showSession(const std::shared_ptr<WorkspaceSession>& session)
{
    // A session of another kind fails the cast and counts as no session, which empties the view.
    auto* driver = session ? qobject_cast<RdpSessionDriver*>(&session->driver()) : nullptr;
    const QString id = driver ? session->id() : QString();
    // For the same session and driver nothing is reset, so a rebuild of the workspace keeps the
    // texture, the held keys and the pending move.
    if (id != m_sessionId || driver != m_driver) {
        // Must run before the driver is replaced: the releases belong to the session that received
        // the presses.
        releaseEverything();
        if (m_driver)
            disconnect(m_driver, nullptr, this, nullptr);
        m_driver = driver;
        m_sessionId = id;
        // Clears the old session's texture and frame before a new texture is created below.
        resetForSession();
        if (driver) {
            connect(driver, &RdpSessionDriver::frameChanged, this, &RdpView::onFrameChanged);
            // The session closed: its texture goes at once, not with the next session shown.
            connect(driver, &QObject::destroyed, this, [this] {
                // The driver is gone, so there is nobody to send the key releases to.
                m_heldKeys.clear();
                m_sessionId.clear();
                resetForSession();
                onFrameChanged();
            });
            initRdpTexture();
        }
    }
    // Every rebuild hands the current frame in again.
    onFrameChanged();
}

void RdpView::resetForSession()
{
    m_pushTimer.stop();
    m_decodeTimer.stop();
    m_moveTimer.stop();
    m_fallbackImage = QImage();
    m_fallbackShown.clear();
    disposeTexture();
    m_pollInFlight = false;
    m_lastCopyCount = 0;
    m_lastStatsCheckMs = 0;
    m_latestPixels.clear();
    m_latestWidth = 0;
    m_latestHeight = 0;
    m_frameSeq = 0;
    m_pressedButtons = 0;
    m_pendingMove.reset();
    m_lastMoveMs = 0;
    // -1 means that no move has been sent yet. As remote positions start at 0, even a first move
    // to the corner (0, 0) counts as new.
    m_lastSentX = -1;
    m_lastSentY = -1;
    m_frame.reset();
    // Makes the next session's first picture count as a change to the desktop, which gives the
    // view the focus.
    m_wasDesktop = false;
}

void RdpView::disposeTexture()
{
    // The id is emptied before the texture is disposed. Polls still waiting for the old id see the
    // mismatch and stop.
    if (const std::optional<qint64> old = std::exchange(m_textureId, std::nullopt))
        m_textures.dispose(*old);
    m_textureHasPixels = false;
}

void RdpView::initRdpTexture()
{
    const std::optional<qint64> id = m_textures.create();
    if (!id)
        return; // the fallback image alone
    m_textureId = id;
    m_textureHasPixels = false;
    m_pollInFlight = false;
    m_lastCopyCount = 0;
    if (m_frame && !m_frame->isError()) {
        m_latestPixels = m_frame->rgba;
        m_latestWidth = m_frame->width;
        m_latestHeight = m_frame->height;
        ++m_frameSeq;
        pushTextureFrame();
        decodeFallbackFrame();
    }
}

void RdpView::onFrameChanged()
{
    // Taken before the visibility check, so that a hidden view also holds the driver's current
    // frame.
    m_frame = m_driver ? m_driver->frame() : std::nullopt;
    // Another kind's session is in front: the newest frame is taken when the view shows again.
    if (!isVisible())
        return;
    if (!m_frame || m_frame->isError()) {
        m_fallbackImage = QImage();
        m_fallbackShown.clear();
        // After an error the texture still holds an old picture, so it has to prove itself again
        // before it replaces the fallback.
        m_textureHasPixels = false;
    } else {
        acceptRdpFrame(*m_frame);
    }
    updateDesktopState();
    update();
}

void RdpView::acceptRdpFrame(const RdpFrame& frame)
{
    m_latestPixels = frame.rgba;
    m_latestWidth = frame.width;
    m_latestHeight = frame.height;
    // Numbers the frames, so that work begun for one frame can tell afterwards whether a newer one
    // has come in.
    ++m_frameSeq;
    if (m_textureId)
        pushTextureFrame();
    // Checked after the push, which may just have found pixels in the texture and made the decode
    // needless.
    if (!m_textureHasPixels)
        decodeFallbackFrame();
}

// Sends the newest pixels to the texture, at most once per interval. It is called for a new frame,
// by its timer, and again when a newer frame came in during a push.
void RdpView::pushTextureFrame()
{
    if (!m_textureId || m_pushInFlight || m_latestPixels.isEmpty() || m_latestWidth <= 0 ||
        m_latestHeight <= 0)
        return;
    const qint64 t = now();
    const qint64 elapsed = t - m_lastPushMs;
    // Too early: the timer takes the rest of the interval. Were that 16 ms, a frame 5 ms after the
    // last push would wait 11 ms, and by then the newest pixels are sent.
    if (elapsed < pushIntervalMs) {
        m_pushTimer.stop();
        m_pushTimer.start(int(pushIntervalMs - std::max<qint64>(elapsed, 0)));
        return;
    }
    m_lastPushMs = t;
    // Keeps a nested call from starting a second push. onTextureUpdateReply() clears it.
    m_pushInFlight = true;
    // Copied before the update, so that the reply can be compared with the frame that was really
    // sent.
    const qint64 seq = m_frameSeq;
    const qint64 textureId = *m_textureId;
    const std::optional<QString> reply =
        m_textures.update(textureId, m_latestWidth, m_latestHeight, m_latestPixels);
    onTextureUpdateReply(reply, seq, textureId, m_latestWidth, m_latestHeight, m_latestPixels.size());
    // The bars beside the picture do not change with a frame, so they are left out of the repaint.
    update(pictureRect().toAlignedRect());
}

void RdpView::onTextureUpdateReply(const std::optional<QString>& reply, qint64 seq, qint64 textureId,
                                   int width, int height, qsizetype bytes)
{
    m_pushInFlight = false;
    if (const QString diag = reply.value_or(QString()).trimmed(); !diag.isEmpty())
        qDebug().noquote() << QStringLiteral(
                                  "RDP texture update diag (session=%1, tex=%2): %3 (w=%4 h=%5 bytes=%6)")
                                  .arg(m_sessionId)
                                  .arg(textureId)
                                  .arg(visibleText(diag))
                                  .arg(width)
                                  .arg(height)
                                  .arg(bytes);
    // An accepted update does not yet mean there is something to paint, so the statistics are
    // polled until pixels appear, with one series of polls at a time.
    if (!m_textureHasPixels) {
        if (!m_pollInFlight) {
            m_pollInFlight = true;
            pollTextureUntilPixels(seq, textureId, 0);
        }
    } else {
        checkTexturePixels(textureId);
    }
    // A newer frame came in meanwhile. The push goes through the event loop instead of recursing.
    if (m_frameSeq != seq)
        QTimer::singleShot(0, this, &RdpView::pushTextureFrame);
}

// Looks at the texture's statistics every pollDelayMs until they show a new copy, for at most
// pollAttempts rounds. Hiding the view, a newer frame or another texture ends the series early.
void RdpView::pollTextureUntilPixels(qint64 seq, qint64 textureId, int attempt)
{
    // The flag is cleared just for the current texture: a late poll of a disposed one must not end
    // the series of its successor.
    const auto finish = [this, textureId] {
        if (m_textureId == textureId)
            m_pollInFlight = false;
    };
    if (!isVisible() || m_textureId != textureId || m_frameSeq != seq || attempt >= pollAttempts) {
        finish();
        return;
    }
    const RdpTextureStats stats = m_textures.stats(textureId).value_or(RdpTextureStats{});
    // The copy count has to have grown as well, so that a copy already counted is not taken for
    // the new picture.
    if (stats.hasPixels && stats.copyCount > m_lastCopyCount) {
        m_lastCopyCount = stats.copyCount;
        if (!m_textureHasPixels) {
            // From here on the texture is painted alone, so the fallback image is freed and a
            // waiting decode is called off.
            m_textureHasPixels = true;
            m_decodeTimer.stop();
            m_fallbackImage = QImage();
            m_fallbackShown.clear();
            updateDesktopState();
            update();
        }
        finish();
        return;
    }
    QTimer::singleShot(pollDelayMs, this, [this, seq, textureId, attempt] {
        pollTextureUntilPixels(seq, textureId, attempt + 1);
    });
}

// Notices a texture that has lost its pixels and goes back to the fallback image. The interval
// keeps the statistics from being read on each push.
void RdpView::checkTexturePixels(qint64 textureId)
{
    const qint64 t = now();
    if (t - m_lastStatsCheckMs < statsCheckIntervalMs)
        return;
    m_lastStatsCheckMs = t;
    const RdpTextureStats stats = m_textures.stats(textureId).value_or(RdpTextureStats{});
    if (m_textureId == textureId && !stats.hasPixels && m_textureHasPixels) {
        m_textureHasPixels = false;
        decodeFallbackFrame();
    }
}

void RdpView::decodeFallbackFrame()
{
    // While the texture has pixels this returns at once, so the extra copy of each frame is made
    // just when it is needed.
    if (m_textureHasPixels || m_decodeInFlight || m_latestPixels.isEmpty() || m_latestWidth <= 0 ||
        m_latestHeight <= 0)
        return;
    const qint64 t = now();
    const qint64 elapsed = t - m_lastDecodeMs;
    if (elapsed < decodeIntervalMs) {
        m_decodeTimer.stop();
        m_decodeTimer.start(int(decodeIntervalMs - std::max<qint64>(elapsed, 0)));
        return;
    }
    m_lastDecodeMs = t;
    m_decodeInFlight = true;
    // Frames are checked against their size when they arrive; the image gets its own copy.
    const QImage view(reinterpret_cast<const uchar*>(m_latestPixels.constData()), m_latestWidth,
                      m_latestHeight, m_latestWidth * 4, QImage::Format_RGB32);
    // The QImage above merely borrows the buffer of m_latestPixels, which the next frame replaces.
    // Its row stride of width x 4 relies on rows without padding.
    onFallbackImageDecoded(view.copy(), m_frameSeq);
}

void RdpView::onFallbackImageDecoded(QImage image, qint64 seq)
{
    m_decodeInFlight = false;
    if (m_textureHasPixels)
        return;
    m_fallbackImage = std::move(image);
    updateDesktopState();
    update();
    if (m_frameSeq != seq)
        QTimer::singleShot(0, this, &RdpView::decodeFallbackFrame);
}

// Already true when a texture exists but has no pixels yet. shownText() then gives the connecting
// text, and input is forwarded all the same.
bool RdpView::showsDesktop() const
{
    return m_frame && !m_frame->isError() && (m_textureId || !m_fallbackImage.isNull());
}

// Picks the text painted over the view: none over a visible desktop, the error's own text for a
// failure, and the connecting text while a driver has nothing to show.
QString RdpView::shownText() const
{
    if (showsDesktop())
        return (m_textureId && !m_textureHasPixels && m_fallbackImage.isNull()) ? connectingText : QString();
    if (m_frame && m_frame->isError()) {
        const QString text = m_frame->errorText();
        if (!text.isEmpty())
            return visibleText(text);
    }
    return m_driver ? connectingText : QString();
}

// Compares with the previous state, so that focus is taken and input released just once, when the
// desktop appears or goes, and not with each frame.
void RdpView::updateDesktopState()
{
    const bool desktop = showsDesktop();
    m_ctrlAltDel->setVisible(desktop);
    m_tryAgain->setVisible(m_driver && m_frame && m_frame->isError());
    placeTryAgain();
    if (desktop && !m_wasDesktop && isVisible())
        setFocus(Qt::OtherFocusReason);
    // An error replaced the picture while keys or buttons were down. Their release events would no
    // longer be forwarded, so they are released now.
    if (!desktop && m_wasDesktop)
        releaseEverything();
    m_wasDesktop = desktop;
}

// Fits the frame uniformly and centred: a 1024 x 576 frame in a 1024 x 776 view has scale 1 and
// starts 100 pixels down. mapPointerToRemote() uses the same fit, and the two must agree or clicks
// land beside their target.
QRectF RdpView::pictureRect() const
{
    if (!m_frame || m_frame->isError())
        return {};
    const double scale = std::min(double(width()) / m_frame->width, double(height()) / m_frame->height);
    const QSizeF size(m_frame->width * scale, m_frame->height * scale);
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void RdpView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool desktop = showsDesktop();
    const QRectF box = desktop ? pictureRect() : QRectF();
    // An opaque picture covers its box: only the bars beside it need the background.
    const bool covered = desktop && (m_textureHasPixels || !m_fallbackImage.isNull());
    // A box on whole pixels covers them all; one scaled to a fraction leaves its edge pixels half
    // covered, and those get the background too.
    const QRect inside =
        box == QRectF(box.toRect()) ? box.toRect() : box.toAlignedRect().adjusted(1, 1, -1, -1);
    // With no picture to cover it, the whole view is filled; otherwise just the parts outside the
    // box.
    for (const QRect& r : covered ? QRegion(rect()).subtracted(inside) : QRegion(rect()))
        painter.fillRect(r, palette().color(QPalette::Window));
    if (desktop) {
        if (m_textureId)
            m_textures.paint(painter, *m_textureId, box);
        // Drawn over the texture until that has pixels of its own.
        if (!m_fallbackImage.isNull() && !(m_textureId && m_textureHasPixels))
            m_fallbackShown.draw(painter, m_fallbackImage, m_fallbackImage.cacheKey(), box);
    }
    if (const QString text = shownText(); !text.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap, text);
    }
}

void RdpView::showEvent(QShowEvent* event)
{
    SessionPane::showEvent(event);
    // Catches up with the frames that onFrameChanged() passed over while the view was hidden.
    onFrameChanged();
}

void RdpView::resizeEvent(QResizeEvent* event)
{
    SessionPane::resizeEvent(event);
    // The size has to be settled first, as the position is counted back from the bottom-right
    // corner.
    m_ctrlAltDel->adjustSize();
    m_ctrlAltDel->move(width() - chipMargin - m_ctrlAltDel->width(),
                       height() - chipMargin - m_ctrlAltDel->height());
    placeTryAgain();
}

void RdpView::placeTryAgain()
{
    // Below the failure's text, which is centred in the view.
    m_tryAgain->adjustSize();
    // The same insets and flags as in paintEvent(), so that the measured text wraps as the painted
    // one does.
    const QRect area = rect().adjusted(16, 16, -16, -16);
    const QRect text = fontMetrics().boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap, shownText());
    // The button stays inside the view even under a long text. In a view 400 high with a button 30
    // high, text ending at 220 puts it at 236, while text ending at 380 puts it at 362 and not
    // 396.
    m_tryAgain->move((width() - m_tryAgain->width()) / 2,
                     std::min(text.bottom() + 16, height() - m_tryAgain->height() - 8));
}

bool RdpView::event(QEvent* event)
{
    // While the desktop has the keyboard, every key is the remote side's, the app's shortcuts too.
    if (event->type() == QEvent::ShortcutOverride && showsDesktop()) {
        // Accepting the override makes Qt deliver the key as an ordinary press instead of
        // triggering a shortcut.
        event->accept();
        return true;
    }
    return SessionPane::event(event);
}

// Returning false stops Qt from using Tab to move the focus, so Tab arrives in keyPressEvent() and
// goes to the remote side.
bool RdpView::focusNextPrevChild(bool next)
{
    if (showsDesktop())
        return false;
    return SessionPane::focusNextPrevChild(next);
}

void RdpView::keyPressEvent(QKeyEvent* event)
{
    if (!showsDesktop() || !m_driver)
        return SessionPane::keyPressEvent(event);
    // Forwarded, not consumed: the key goes on to the view's parents as well.
    event->ignore();
    const std::optional<RdpScanCode> key = rdpScanCodeFromNative(event->nativeScanCode());
    if (!key || key->code == 0)
        return;
    // The extended flag is part of the entry, because two keys can share a code and differ in that
    // flag alone.
    m_heldKeys.insert({key->code, key->extended});
    m_driver->rdpSendKey(key->code, true, key->extended);
}

void RdpView::keyReleaseEvent(QKeyEvent* event)
{
    if (!showsDesktop() || !m_driver)
        return SessionPane::keyReleaseEvent(event);
    event->ignore();
    // X11 reports a held key as release and press pairs; the remote side repeats on its own downs.
    if (event->isAutoRepeat())
        return;
    const std::optional<RdpScanCode> key = rdpScanCodeFromNative(event->nativeScanCode());
    if (!key || key->code == 0)
        return;
    m_heldKeys.erase({key->code, key->extended});
    m_driver->rdpSendKey(key->code, false, key->extended);
}

QPointF RdpView::remotePoint(QPointF position) const
{
    if (!m_frame || m_frame->isError())
        return {};
    return mapPointerToRemote(position, m_frame->width, m_frame->height, QSizeF(size()));
}

void RdpView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    event->accept();
    if (!showsDesktop() || !m_driver)
        return;
    const int bit = int(event->button());
    const int button = rdpButtonOf(bit);
    const QPointF p = remotePoint(event->position());
    // The move waits for its timer even with no delay, so the button event below goes out first.
    // That works because the button event carries its own position.
    scheduleMouseMove(p);
    if (button == 0)
        return;
    // Remembered so that the matching release is forwarded, and so that releaseEverything() can
    // send it if the release never arrives.
    m_pressedButtons |= bit;
    m_driver->rdpSendMouseButton(button, true, roundRemote(p.x()), roundRemote(p.y()));
}

void RdpView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    const int bit = int(event->button());
    // A release is forwarded just when its press was. A press made before the desktop appeared, or
    // one already released on focus loss, has no bit here.
    if (!m_driver || !(m_pressedButtons & bit))
        return;
    m_pressedButtons &= ~bit;
    const QPointF p = remotePoint(event->position());
    m_driver->rdpSendMouseButton(rdpButtonOf(bit), false, roundRemote(p.x()), roundRemote(p.y()));
}

void RdpView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (showsDesktop() && m_driver)
        scheduleMouseMove(remotePoint(event->position()));
}

// Gathers moves: a newer position replaces the one that waits, so a quick sweep sends its latest
// point once per interval.
void RdpView::scheduleMouseMove(QPointF remote)
{
    const QPoint rounded(roundRemote(remote.x()), roundRemote(remote.y()));
    if (rounded.x() == m_lastSentX && rounded.y() == m_lastSentY)
        return;
    m_pendingMove = rounded;
    const qint64 elapsed = now() - m_lastMoveMs;
    // Waits for what is left of the interval. A clock set back makes the elapsed time negative,
    // and the move then goes out without delay.
    const int delay = elapsed >= 0 && elapsed < moveIntervalMs ? int(moveIntervalMs - elapsed) : 0;
    m_moveTimer.stop();
    m_moveTimer.start(delay);
}

void RdpView::sendPendingMouseMove()
{
    if (!m_pendingMove)
        return;
    const QPoint p = *std::exchange(m_pendingMove, std::nullopt);
    m_lastMoveMs = now();
    // Also the position at which releaseEverything() lets go of the buttons.
    m_lastSentX = p.x();
    m_lastSentY = p.y();
    if (m_driver)
        m_driver->rdpSendMouseMove(p.x(), p.y());
}

void RdpView::focusOutEvent(QFocusEvent* event)
{
    SessionPane::focusOutEvent(event);
    // The key releases will go to whichever widget has the focus next, so the remote side would
    // otherwise keep those keys down.
    releaseEverything();
}

void RdpView::releaseEverything()
{
    // Both records are emptied before anything is sent, so a second call finds nothing left to
    // release.
    const auto keys = std::exchange(m_heldKeys, {});
    const int buttons = std::exchange(m_pressedButtons, 0);
    if (!m_driver)
        return;
    for (const auto& [code, extended] : keys)
        m_driver->rdpSendKey(code, false, extended);
    // Before the first move the stored position is -1, which becomes 0.
    const int x = std::max(m_lastSentX, 0);
    const int y = std::max(m_lastSentY, 0);
    // Buttons held as 5, which is 1 and 4, are released as remote buttons 1 and 3.
    for (const int bit : {1, 2, 4}) {
        if (buttons & bit)
            m_driver->rdpSendMouseButton(rdpButtonOf(bit), false, x, y);
    }
}

} // namespace velkor
