/*
 * Shows a short message at the bottom of a window and removes it when its timer runs out. show and
 * showError go through make, which retires the bar already there before it builds the next, so a
 * window has one current bar. The bar is a child of the window and filters its events to stay in
 * place on resize. The object name ties things together: current() searches for it and the style
 * sheet selects by it.
 */
#include "widgets/SnackBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

#include "widgets/PlainText.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {

namespace {

constexpr int kMargin = 16;
constexpr int kMaxWidth = 560;

} // namespace

SnackBar::SnackBar(QWidget* window, const QString& message, int durationMs, bool error)
    : QFrame(window), m_error(error)
{
    setObjectName(QStringLiteral("velkorSnackBar"));
    setAttribute(Qt::WA_StyledBackground);
    m_label = new QLabel(visibleMultilineText(message), this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(m_label);
    // Styled before place() measures it, as a style sheet can affect sizes.
    restyle();

    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(durationMs);
    connect(m_timer, &QTimer::timeout, this, &QObject::deleteLater);
    m_timer->start();

    // A child is not told when its parent changes size, so the bar listens to the window itself.
    window->installEventFilter(this);
    place();
    raise();
    // Qualified because the static show of this class hides the inherited one.
    QFrame::show();
}

// A message of 100 characters gets 1500 + 100 * 50 = 6500 ms; from 270 characters on the upper
// bound of 15000 applies.
int SnackBar::readingTimeMs(const QString& message)
{
    // About 20 characters a second, on top of a moment to notice it.
    return qBound(standardDurationMs, 1500 + int(message.size()) * 50, 15000);
}

SnackBar* SnackBar::show(QWidget* host, const QString& message, int durationMs)
{
    return make(host, message, durationMs, false);
}

SnackBar* SnackBar::showError(QWidget* host, const QString& message, int durationMs)
{
    return make(host, message, durationMs, true);
}

SnackBar* SnackBar::make(QWidget* host, const QString& message, int durationMs, bool error)
{
    QWidget* window = host->window();
    if (SnackBar* old = current(window)) {
        // deleteLater waits for the event loop, so the old bar is hidden at once and loses its
        // name, which keeps current() from finding it beside the new one.
        old->hide();
        old->deleteLater();
        old->setObjectName(QString());
    }
    return new SnackBar(window, message, durationMs == readingTime ? readingTimeMs(message) : durationMs,
                        error);
}

SnackBar* SnackBar::current(QWidget* host)
{
    return host->window()->findChild<SnackBar*>(QStringLiteral("velkorSnackBar"), Qt::FindDirectChildrenOnly);
}

QString SnackBar::message() const
{
    // The text as displayed, with control characters already replaced, which can differ from what
    // was passed in.
    return m_label->text();
}

int SnackBar::durationMs() const
{
    return m_timer->interval();
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QFrame::eventFilter(watched, event);
}

void SnackBar::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        restyle();
    QFrame::changeEvent(event);
}

void SnackBar::place()
{
    const QWidget* window = parentWidget();
    const int width = qMin(kMaxWidth, window->width() - 2 * kMargin);
    // 32 is the layout's left and right margin of 16 each. A window 400 wide gives a bar of 368
    // and a label of 336. The label's width is fixed first because the wrapped height depends on
    // it.
    m_label->setFixedWidth(qMax(0, width - 32));
    // heightForWidth gives -1 when the height does not depend on the width; the size hint serves
    // then.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((window->width() - width) / 2, window->height() - height - kMargin, width, height);
}

void SnackBar::restyle()
{
    const AppTheme theme = AppTheme::of(parentWidget());
    // The inverse surface stands out against every page of the app.
    const QString sheet =
        QStringLiteral("#velkorSnackBar { background: %1; border-radius: 4px; }"
                       " #velkorSnackBar QLabel { color: %2; background: transparent; }")
            .arg((m_error ? theme.colors.error : theme.colors.inverseSurface).name(QColor::HexArgb),
                 (m_error ? theme.colors.onError : theme.colors.inverseOnSurface).name(QColor::HexArgb));
    // Setting a style sheet sends palette changes of its own; only set it when it differs.
    if (sheet != styleSheet())
        setStyleSheet(sheet);
}

} // namespace velkor
