#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

class QLabel;

namespace velkor {

class ElidedLabel;
class IconButton;
class MacroRecording;

// The floating chip of a running macro recording, in the bottom-right corner of the window over its
// content: "REC" or "PAUSED", the macro's name, pause or resume, and stop and save. It shows exactly
// while a recording runs and never takes the keyboard from the terminal.
class MacroRecordingChip final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MacroRecordingChip)

public:
    static constexpr int margin = 16;
    // The top bar's height (56 px): the chip sits centred in it.
    static constexpr int topBarHeight = 56;
    static constexpr int nameMaxWidth = 220;

    MacroRecordingChip(MacroRecording& recording, QWidget* window, std::function<void()> onTogglePause,
                       std::function<void()> onStop);

    QString stateText() const;
    QString nameText() const;
    IconButton* pauseButton() const { return m_pause; }
    IconButton* stopButton() const { return m_stop; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void place();

    QPointer<MacroRecording> m_recording;
    QLabel* m_state;
    ElidedLabel* m_name;
    IconButton* m_pause;
    IconButton* m_stop;
};

} // namespace velkor
