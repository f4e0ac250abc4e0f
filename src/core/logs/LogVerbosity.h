#pragma once

#include <QList>
#include <QString>

namespace velkor {

// How much of the log is kept: the user's filter.
enum class LogVerbosity
{
    Verbose,
    Minimal,
    ErrorsOnly,
};

QList<LogVerbosity> allLogVerbosities();
// "verbose", "minimal", "errorsOnly": the stored form.
QString enumName(LogVerbosity verbosity);
// "Verbose", "Minimal", "Errors only".
QString enumLabel(LogVerbosity verbosity);
// Trimmed, lower-cased name; anything else (an absent text too) gives minimal.
LogVerbosity parseLogVerbosity(const QString& text);

} // namespace velkor
