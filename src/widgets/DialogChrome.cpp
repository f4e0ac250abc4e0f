#include "widgets/DialogChrome.h"

#include <algorithm>

#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>

#include "widgets/PlainText.h"

namespace velkor {

namespace {

// Hands a press on the headline to the window manager, which then moves the window.
class HeadlineDrag final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress)
            return false;
        auto* press = static_cast<QMouseEvent*>(event);
        auto* headline = static_cast<QWidget*>(watched);
        QWindow* window = headline->window()->windowHandle();
        if (press->button() != Qt::LeftButton || !window)
            return false;
        return window->startSystemMove();
    }
};

QWidget* hostWindowOf(QWidget* dialog)
{
    QWidget* host = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    while (host && qobject_cast<QDialog*>(host) && host->parentWidget())
        host = host->parentWidget()->window();
    return host == dialog ? nullptr : host;
}

// Keeps a dialog centred on the app's main window (not on the screen, nor on a dialog that opened
// it) each time it shows, its size changes while shown, or the window moves or grows under it
// (the window manager places the main window after a first prompt has already shown).
class CentreOnWindow final : public QObject
{
public:
    explicit CentreOnWindow(QWidget* dialog) : QObject(dialog), m_dialog(dialog) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched != m_dialog) {
            if ((type == QEvent::Move || type == QEvent::Resize) && m_dialog->isVisible())
                centreDialogOnWindow(m_dialog);
            return false;
        }
        if (type != QEvent::Show && type != QEvent::Resize)
            return false;
        if (type == QEvent::Resize && !m_dialog->isVisible())
            return false;
        if (QWidget* host = hostWindowOf(m_dialog); host && host != m_host) {
            if (m_host)
                m_host->removeEventFilter(this);
            m_host = host;
            host->installEventFilter(this);
        }
        centreDialogOnWindow(m_dialog);
        return false;
    }

private:
    QWidget* m_dialog;
    QPointer<QWidget> m_host;
};

} // namespace

void centreDialogOnWindow(QWidget* dialog)
{
    QWidget* host = hostWindowOf(dialog);
    if (!host || !host->isVisible())
        return;
    const QRect frame = host->geometry();
    QPoint at = frame.center() - QPoint(dialog->width() / 2, dialog->height() / 2);
    // The headline, where it is dragged from, stays inside the window.
    at.setX(std::max(frame.left(), std::min(at.x(), frame.right() - dialog->width() + 1)));
    at.setY(std::max(frame.top(), at.y()));
    if (dialog->pos() != at)
        dialog->move(at);
}

QLabel* addDialogHeadline(QDialog* dialog, const QString& title)
{
    dialog->setWindowTitle(title);
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setProperty("velkorFrameless", true);
    auto* headline = new QLabel(visibleText(title), dialog);
    headline->setObjectName(QStringLiteral("dialogHeadline"));
    headline->setTextFormat(Qt::PlainText);
    headline->setWordWrap(true);
    QFont font = headline->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    headline->setFont(font);
    headline->installEventFilter(new HeadlineDrag(headline));
    dialog->installEventFilter(new CentreOnWindow(dialog));
    return headline;
}

void useDialogTitleBar(QDialog* dialog)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
    dialog->installEventFilter(new CentreOnWindow(dialog));
}

void growToContent(QWidget* dialog)
{
    if (QLayout* layout = dialog->layout())
        layout->activate();
    const int needed =
        dialog->hasHeightForWidth() ? dialog->heightForWidth(dialog->width()) : dialog->sizeHint().height();
    if (needed > dialog->height())
        dialog->resize(dialog->width(), needed);
}

} // namespace velkor
