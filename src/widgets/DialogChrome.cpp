#include "widgets/DialogChrome.h"

#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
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

} // namespace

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
    return headline;
}

void useDialogTitleBar(QDialog* dialog)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
}

} // namespace velkor
