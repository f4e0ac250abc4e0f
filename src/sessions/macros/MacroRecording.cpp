/*
 * Keeps the state of one recording in memory: start() ties it to a session and a macro, capture()
 * adds that session's input, and stop() hands the text over and empties the state. The signal is
 * emitted after the fields are set, so a slot reads the finished state. The two static helpers
 * convert line ends for storing and for replaying.
 */
#include "sessions/macros/MacroRecording.h"

namespace velkor {

MacroRecording::MacroRecording(QObject* parent) : QObject(parent) {}

void MacroRecording::start(const QString& sessionId, const QString& macroId, const QString& name)
{
    m_recording = true;
    m_paused = false;
    m_sessionId = sessionId;
    m_macroId = macroId;
    m_name = name;
    m_buffer.clear();
    Q_EMIT changed();
}

std::optional<MacroRecording::Finished> MacroRecording::stop()
{
    if (!m_recording)
        return std::nullopt;
    // Moving from an optional leaves it engaged, so the reset below is what makes the macro id
    // empty again.
    Finished finished{std::move(m_buffer), std::move(m_macroId), m_name.trimmed()};
    m_recording = false;
    m_paused = false;
    m_sessionId.reset();
    m_macroId.reset();
    m_name.clear();
    m_buffer.clear();
    Q_EMIT changed();
    return finished;
}

bool MacroRecording::togglePause()
{
    if (!m_recording)
        return false;
    m_paused = !m_paused;
    Q_EMIT changed();
    return true;
}

void MacroRecording::capture(const QString& sessionId, const QString& text)
{
    if (m_recording && !m_paused && m_sessionId == sessionId)
        m_buffer.append(capturedForm(text));
}

QString MacroRecording::capturedForm(QString text)
{
    // The pair goes first: with the order turned round, "a\r\nb" would end up as "a\n\nb".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QByteArray MacroRecording::replayBytes(QString body)
{
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return body.toUtf8();
}

} // namespace velkor
