/*
 * Filters the events of a view and turns a drop of files into one call with their local paths. A
 * drag that enters is accepted or passed on, and an accepted one shows the hint over the area;
 * leaving or dropping hides it, and a resize refits it.
 */
#include "files/UploadDropTarget.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QWidget>

#include "files/DropHint.h"

namespace velkor {

UploadDropTarget::UploadDropTarget(QWidget* view, QWidget* area, std::function<bool()> accepting,
                                   std::function<void(const QStringList&)> dropped)
    : QObject(view), m_area(area), m_hint(makeDropHint(area)), m_accepting(std::move(accepting)),
      m_dropped(std::move(dropped))
{
    view->installEventFilter(this);
}

QLabel* UploadDropTarget::hint() const
{
    return m_hint;
}

bool UploadDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_hint || !m_area)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* enter = static_cast<QDragEnterEvent*>(event);
        // Returning false hands the event on to the view itself, as if no filter were there.
        if (!m_accepting() || !enter->mimeData()->hasUrls())
            return false;
        // Qt sends the later drop only to a widget whose drag enter was accepted.
        enter->acceptProposedAction();
        m_hint->setGeometry(m_area->rect());
        m_hint->raise();
        m_hint->show();
        return true;
    }
    case QEvent::DragLeave:
        m_hint->hide();
        return false;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        m_hint->hide();
        const QStringList paths = droppedPaths(drop->mimeData());
        drop->acceptProposedAction();
        // Called with whatever droppedPaths found, even an empty list, and only after the hint is
        // hidden.
        m_dropped(paths);
        return true;
    }
    case QEvent::Resize:
        // After the view's layout has laid out the area, so its size is the new one.
        if (m_hint->isVisible())
            m_hint->setGeometry(m_area->rect());
        return false;
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace velkor
