/*
 * Splits stack traces into a cheap step and a slow one: capture keeps at most 128 raw addresses,
 * and toText later looks up names and source lines. Failures in either step are caught, so a trace
 * may come out empty or cut short.
 */
#include "core/StackTrace.h"

#include <boost/stacktrace.hpp>

namespace velkor {

StackTrace StackTrace::capture(int skip) noexcept
{
    StackTrace trace;
    try {
        // One more for this function itself.
        const boost::stacktrace::stacktrace st(std::size_t(skip) + 1, std::size_t(128));
        trace.m_frames.reserve(st.size());
        for (const boost::stacktrace::frame& f : st)
            trace.m_frames.push_back(f.address());
    } catch (...) {
        // A partly copied trace is dropped, so a failed capture reads as empty.
        trace.m_frames.clear();
    }
    return trace;
}

QString StackTrace::toText() const
{
    QString text;
    try {
        int n = 0;
        for (const void* address : m_frames) {
            // The address alone is enough to rebuild the frame within the same process.
            const boost::stacktrace::frame f(address);
            QString line = QStringLiteral("#%1 ").arg(n++);
            const std::string name = f.name();
            line += name.empty() ? QStringLiteral("0x%1").arg(quintptr(address), 0, 16)
                                 : QString::fromStdString(name);
            const std::string file = f.source_file();
            if (!file.empty())
                line += QStringLiteral(" at ") + QString::fromStdString(file) + QLatin1Char(':') +
                        QString::number(f.source_line());
            text += line + QLatin1Char('\n');
        }
    } catch (...) {
        // Lines finished before the failure are kept, with this note after them.
        text += QStringLiteral("(stack trace unavailable)\n");
    }
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

} // namespace velkor
