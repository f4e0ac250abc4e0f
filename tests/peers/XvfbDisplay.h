#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "peers/PeerProcess.h"

namespace velkor::test {

// An Xvfb X server on a display number it picks itself (so parallel tests never collide),
// listening on its local socket only. Programs run on it with env().
class XvfbDisplay
{
public:
    XvfbDisplay(int width, int height);
    ~XvfbDisplay();

    // Empty when the display is up; otherwise why it is not.
    QString start();
    void stop();

    QString name() const { return m_name; } // ":N"
    QStringList env() const { return {QStringLiteral("DISPLAY=") + m_name}; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // Starts a program on the display; its output goes to <folder>/<logName>.
    bool run(PeerProcess& process, const QString& program, const QStringList& args,
             const QString& logName) const;
    // Runs a program on the display to its end (xdotool and the like); its exit code, output in *out.
    int runToEnd(const QString& program, const QStringList& args, QByteArray* out = nullptr) const
    {
        return runProgram(program, args, out, {}, 30000, env());
    }

private:
    int m_width;
    int m_height;
    QTemporaryDir m_dir;
    PeerProcess m_process;
    QString m_name;
};

} // namespace velkor::test
