#pragma once

#include <QObject>
#include <QPointer>

class QApplication;
class QWidget;

namespace velkor {

// Draws the theme's focus ring (its primary colour) around the widget that the keyboard reached
// by Tab or Shift+Tab, so that the user sees where typing goes; a click or another focus reason
// takes it away. Fields and terminals keep their own focus look. One per application, watching
// every focus change.
class FocusRing final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FocusRing)

public:
    // Installs the ring on the application once; later calls do nothing.
    static void install(QApplication& app);
    static FocusRing* of(const QApplication& app);

    // The widget the ring is drawn around now; none while it shows nowhere.
    QWidget* target() const;
    // The ring itself while it shows.
    QWidget* ring() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FocusRing(QObject* parent);
    void follow(QWidget* target);
    void place();
    void drop();

    QPointer<QWidget> m_target;
    QPointer<QWidget> m_ring; // a sibling of the target, so that it scrolls and clips with it
};

} // namespace velkor
