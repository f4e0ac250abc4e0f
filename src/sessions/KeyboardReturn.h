#pragma once

#include <functional>

#include <QObject>

class QWidget;
class QWindow;

namespace velkor {

// Hands the keyboard back to a session's terminal once a menu, dialog or the palette that took it
// has closed, and when the owner shows again (back from another page): Qt would give it to
// whatever the window had before (often the button that opened it), while typing belongs to the
// session. `giveBack` runs queued, after the window is active again.
class KeyboardReturn final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyboardReturn)

public:
    KeyboardReturn(QWidget* owner, std::function<void()> giveBack);

    // Whether `target` may take the keyboard now: no dialog or popup is open, and no field the user
    // is typing in (a tab being renamed) has it.
    static bool mayTakeKeyboard(const QWidget* target);

    // Runs `giveBack` once the events being handled now are done (a click on a button, a rename
    // field going away).
    void giveBackSoon();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusWindowChanged(QWindow* focus);

    QWidget* m_owner;
    std::function<void()> m_giveBack;
    bool m_away = false; // the keyboard left the window
    bool m_pending = false;
};

} // namespace velkor
