#pragma once

#include <QList>
#include <QString>

namespace velkor {

enum class LogLevel
{
    Info,
    Error,
};

QList<LogLevel> allLogLevels();
// "info", "error": the stored form.
QString enumName(LogLevel level);
// "Info", "Error".
QString enumLabel(LogLevel level);
// Trimmed, lower-cased name; anything else (an absent text too) gives info.
LogLevel parseLogLevel(const QString& text);

} // namespace velkor
