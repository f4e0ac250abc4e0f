#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QStringList>

class QLabel;
class QWidget;

namespace velkor {

// Files dragged over a view and dropped on it: while they are over it the drop hint covers
// `area` (the view or a part of it), and a drop hands their local paths to `dropped`. Drags are
// taken only while `accepting` says so (the view shows a session).
class UploadDropTarget final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UploadDropTarget)

public:
    UploadDropTarget(QWidget* view, QWidget* area, std::function<bool()> accepting,
                     std::function<void(const QStringList&)> dropped);

    QLabel* hint() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Both may go before this object while the view is torn down.
    QPointer<QWidget> m_area;
    QPointer<QLabel> m_hint;
    std::function<bool()> m_accepting;
    std::function<void(const QStringList&)> m_dropped;
};

} // namespace velkor
