#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QTimer;

namespace velkor {

// A short message at the bottom of a window that goes away by itself. A new one replaces the one
// that is showing, so messages never pile up behind each other.
class SnackBar final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SnackBar)

public:
    static constexpr int standardDurationMs = 4000;
    static constexpr int longDurationMs = 6000; // the download notice and the missing-public-key hint
    // Long enough to read the whole message: the standard time for a short one, more for a long
    // reason (at most 15 s).
    static int readingTimeMs(const QString& message);
    // The duration that stands for readingTimeMs of the message shown.
    static constexpr int readingTime = -1;

    // Shows the message over host's window; returns the snack bar (owned by that window).
    static SnackBar* show(QWidget* host, const QString& message, int durationMs = readingTime);
    // The same on the theme's error colours, for a failure.
    static SnackBar* showError(QWidget* host, const QString& message, int durationMs = readingTime);
    bool isError() const { return m_error; }

    QString message() const;
    int durationMs() const;
    // Where the current one of a window is, if any.
    static SnackBar* current(QWidget* host);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    SnackBar(QWidget* window, const QString& message, int durationMs, bool error);
    static SnackBar* make(QWidget* host, const QString& message, int durationMs, bool error);
    void place();
    void restyle();

    QLabel* m_label = nullptr;
    QTimer* m_timer = nullptr;
    bool m_error = false;
};

} // namespace velkor
