#include "widgets/FocusRule.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

namespace velkor {

namespace {

// A window manager may leave a window that opened without a click of its own unfocused (one that
// follows a server's answer, say); asked again once it is mapped, it gives the keyboard.
constexpr int kActivateTries = 5;
constexpr int kActivateGapMs = 60;

// A scrolling area that is only chrome: what it holds takes the keys, not the area itself.
bool isChromeArea(const QWidget* w)
{
    return qobject_cast<const QAbstractScrollArea*>(w) && !qobject_cast<const QAbstractItemView*>(w) &&
           !qobject_cast<const QTextEdit*>(w) && !qobject_cast<const QPlainTextEdit*>(w);
}

bool isDialogWindow(const QObject* o)
{
    const auto* w = qobject_cast<const QDialog*>(o);
    return w && w->isWindow();
}

void takeKeyboard(const QPointer<QWidget>& dialog, int triesLeft)
{
    if (!dialog || !dialog->isVisible() || triesLeft <= 0)
        return;
    dialog->raise();
    if (!dialog->isActiveWindow())
        dialog->activateWindow();
    // The dialog's own choice of field (its first, or one it marked since) is kept for when the
    // window manager lets it in; only a dialog with none takes the keyboard itself.
    const QWidget* own = dialog->focusWidget();
    if (!own || (own != dialog && !dialog->isAncestorOf(own)))
        dialog->setFocus(Qt::ActiveWindowFocusReason);
    if (!dialog->isActiveWindow())
        QTimer::singleShot(kActivateGapMs, dialog,
                           [dialog, triesLeft] { takeKeyboard(dialog, triesLeft - 1); });
}

// Back to the widget that had the keyboard, unless the keyboard found a place of its own in that
// window meanwhile, or another dialog or popup holds it now.
void giveKeyboardBack(const QPointer<QWidget>& before)
{
    if (!before || !before->isVisible() || QApplication::activeModalWidget() ||
        QApplication::activePopupWidget())
        return;
    QWidget* window = before->window();
    const QWidget* now = QApplication::focusWidget();
    if (now && now->window() == window && QApplication::activeWindow() == window)
        return;
    window->activateWindow();
    if (!now || now->window() != window)
        before->setFocus(Qt::ActiveWindowFocusReason);
}

} // namespace

FocusRule::FocusRule(QObject* parent) : QObject(parent) {}

void FocusRule::install(QApplication& app)
{
    if (app.findChild<FocusRule*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app.installEventFilter(new FocusRule(&app));
}

bool FocusRule::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Polish:
        if (watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (isChromeArea(w) && (w->focusPolicy() & Qt::ClickFocus))
                w->setFocusPolicy(Qt::TabFocus);
        }
        break;
    case QEvent::Show:
        if (isDialogWindow(watched))
            dialogShown(static_cast<QWidget*>(watched));
        break;
    case QEvent::Hide:
        if (isDialogWindow(watched))
            dialogHidden(static_cast<QWidget*>(watched));
        break;
    default:
        break;
    }
    return false;
}

void FocusRule::dialogShown(QWidget* dialog)
{
    QWidget* focus = QApplication::focusWidget();
    if (!m_before.contains(dialog)) {
        m_before.insert(dialog, focus && !dialog->isAncestorOf(focus) ? focus : nullptr);
        connect(dialog, &QObject::destroyed, this, [this](QObject* o) { m_before.remove(o); });
    }
    // After the show has run its course: the dialog's own first focus is set by then.
    QTimer::singleShot(0, dialog, [d = QPointer<QWidget>(dialog)] { takeKeyboard(d, kActivateTries); });
}

void FocusRule::dialogHidden(QWidget* dialog)
{
    const QPointer<QWidget> before = m_before.take(dialog);
    if (before)
        QTimer::singleShot(0, before, [before] { giveKeyboardBack(before); });
}

} // namespace velkor
