#pragma once

#include <QString>

namespace velkor {

// One word for a POSIX shell: the text as it is when it holds only characters no shell treats
// specially, else in single quotes (each ' written as '\''). Whatever the text holds, the shell
// reads it back as exactly one word and runs nothing from it.
QString shellQuote(const QString& text);

// "docker build " ["-t " tag] " " context, tag and context trimmed and quoted. A context that
// starts with "-" is given as "./..." so it cannot be read as an option.
QString dockerBuildCommand(const QString& contextPath, const QString& imageTag);
// "docker compose -f " file " " verb, the file trimmed and quoted; verb is one of the form's own.
QString dockerComposeCommand(const QString& composeFile, const QString& verb);

// What the dashboard's Diagnostics row runs.
QString dockerDiagnosticsCommand();

} // namespace velkor
