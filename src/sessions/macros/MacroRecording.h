#pragma once

#include <optional>

#include <QByteArray>
#include <QObject>
#include <QString>

namespace velkor {

// The one macro recording: the session whose typed input is taken, the macro that gets it, that
// macro's name when the recording began, and what was taken so far. While it is off, the session,
// macro, name and text are empty.
class MacroRecording final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MacroRecording)

public:
    struct Finished
    {
        QString text;
        std::optional<QString> macroId;
        QString name;
    };

    explicit MacroRecording(QObject* parent = nullptr);

    bool isRecording() const { return m_recording; }
    bool isPaused() const { return m_paused; }
    const std::optional<QString>& sessionId() const { return m_sessionId; }
    const std::optional<QString>& macroId() const { return m_macroId; }
    const QString& name() const { return m_name; }
    const QString& buffer() const { return m_buffer; }

    // Begins afresh (a recording that runs is dropped unsaved).
    void start(const QString& sessionId, const QString& macroId, const QString& name);
    // Back to off; what had been recorded, none when nothing was recording.
    std::optional<Finished> stop();
    // Pauses or resumes; false when nothing is recording.
    bool togglePause();
    // Input that the session's terminal sends: kept, line ends as "\n", while this session is being
    // recorded and the recording is not paused.
    void capture(const QString& sessionId, const QString& text);

    // "\r\n", then any other "\r", as "\n".
    static QString capturedForm(QString text);
    // What a replay sends for a body: "\r\n" as "\n", then every "\n" as "\r", in UTF-8.
    static QByteArray replayBytes(QString body);

Q_SIGNALS:
    // On, off, paused or resumed (not on every captured key).
    void changed();

private:
    bool m_recording = false;
    bool m_paused = false;
    std::optional<QString> m_sessionId;
    std::optional<QString> m_macroId;
    QString m_name;
    QString m_buffer;
};

} // namespace velkor
