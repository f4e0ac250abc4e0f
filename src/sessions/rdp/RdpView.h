#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QTimer>

#include "platform/ScaledPicture.h"
#include "sessions/SessionPane.h"
#include "sessions/rdp/RdpFrame.h"

class QPushButton;

namespace velkor {

class RdpSessionDriver;
class RdpTextureChannel;

// The remote desktop of one RDP session at a time. The newest frame goes to the view's texture at
// most once per 16 ms; until the texture is known to show pixels, a fallback image decoded from
// the frame (at most once per 33 ms) is drawn over it. Keys, buttons and pointer moves go to the
// session while the desktop shows and the view has the keyboard focus.
class RdpView final : public SessionPane
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RdpView)

public:
    static constexpr int pushIntervalMs = 16;
    static constexpr int decodeIntervalMs = 33;
    static constexpr int moveIntervalMs = 16;
    static constexpr int statsCheckIntervalMs = 1000;
    static constexpr int pollAttempts = 24;
    static constexpr int pollDelayMs = 50;

    explicit RdpView(RdpTextureChannel& textures, QWidget* parent = nullptr);
    ~RdpView() override;

    void showSession(const std::shared_ptr<WorkspaceSession>& session) override;

    // What the view shows, for tests and the look.
    bool showsDesktop() const;
    // The centred text ("Connecting…" or the error); empty while the desktop shows.
    QString shownText() const;
    QRectF pictureRect() const;
    std::optional<qint64> textureId() const { return m_textureId; }
    bool textureHasPixels() const { return m_textureHasPixels; }
    qint64 frameSeq() const { return m_frameSeq; }
    bool hasFallbackImage() const { return !m_fallbackImage.isNull(); }
    QPushButton* ctrlAltDelButton() const { return m_ctrlAltDel; }
    // Under a failure's text: connects the session again.
    QPushButton* tryAgainButton() const { return m_tryAgain; }
    int pushTimerRemaining() const { return m_pushTimer.isActive() ? m_pushTimer.interval() : -1; }
    // Wall clock in ms; tests set their own.
    void setClock(std::function<qint64()> nowMs) { m_nowMs = std::move(nowMs); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void onFrameChanged();
    void resetForSession();
    void initRdpTexture();
    void disposeTexture();
    void acceptRdpFrame(const RdpFrame& frame);
    void pushTextureFrame();
    void onTextureUpdateReply(const std::optional<QString>& reply, qint64 seq, qint64 textureId, int width,
                              int height, qsizetype bytes);
    void pollTextureUntilPixels(qint64 seq, qint64 textureId, int attempt);
    void checkTexturePixels(qint64 textureId);
    void decodeFallbackFrame();
    void onFallbackImageDecoded(QImage image, qint64 seq);
    void updateDesktopState();

    QPointF remotePoint(QPointF position) const;
    void scheduleMouseMove(QPointF remote);
    void sendPendingMouseMove();
    void releaseEverything();
    qint64 now() const { return m_nowMs(); }

    RdpTextureChannel& m_textures;
    std::function<qint64()> m_nowMs;
    QPointer<RdpSessionDriver> m_driver;
    QString m_sessionId;
    std::optional<RdpFrame> m_frame;
    QPushButton* m_ctrlAltDel;
    QPushButton* m_tryAgain;
    void placeTryAgain();

    QImage m_fallbackImage;
    ScaledPicture m_fallbackShown;
    std::optional<qint64> m_textureId;
    bool m_pushInFlight = false;
    QTimer m_pushTimer;
    qint64 m_lastPushMs = 0;
    bool m_textureHasPixels = false;
    bool m_pollInFlight = false;
    qint64 m_frameSeq = 0;
    qint64 m_lastCopyCount = 0;
    qint64 m_lastStatsCheckMs = 0;
    bool m_decodeInFlight = false;
    QByteArray m_latestPixels;
    int m_latestWidth = 0;
    int m_latestHeight = 0;
    QTimer m_decodeTimer;
    qint64 m_lastDecodeMs = 0;
    int m_pressedButtons = 0;
    QTimer m_moveTimer;
    std::optional<QPoint> m_pendingMove;
    qint64 m_lastMoveMs = 0;
    int m_lastSentX = -1;
    int m_lastSentY = -1;
    // Keys held down on the remote side: (scan code, extended), released when the focus goes.
    std::set<std::pair<quint16, bool>> m_heldKeys;
    bool m_wasDesktop = false;
};

} // namespace velkor
