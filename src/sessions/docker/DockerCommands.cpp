/*
 * Builds the command lines that the Docker pane and its forms run, as plain strings without
 * running anything.
 */
#include "sessions/docker/DockerCommands.h"

namespace velkor {

namespace {

bool isPlainShellChar(QChar c)
{
    // Must come before the cast to char, which would keep only the low byte: U+0141 would become
    // 0x41 and pass as "A".
    if (c.unicode() >= 0x80)
        return false;
    const char a = char(c.unicode());
    return (a >= 'a' && a <= 'z') || (a >= 'A' && a <= 'Z') || (a >= '0' && a <= '9') ||
           QByteArrayView("_./:@%+=,-").contains(a);
}

} // namespace

QString shellQuote(const QString& text)
{
    // A NUL would end the command line on the remote side wherever it stands; it never belongs in
    // a path or a tag.
    QString clean = text;
    clean.remove(QChar(0));
    // Empty text is not plain, so it comes out as '' and still counts as a word.
    bool plain = !clean.isEmpty();
    for (const QChar c : clean)
        plain = plain && isPlainShellChar(c);
    if (plain)
        return clean;
    QString quoted = clean;
    // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString dockerBuildCommand(const QString& contextPath, const QString& imageTag)
{
    QString context = contextPath.trimmed();
    // Quotes do not stop a program from reading a leading dash as an option, so "-x" becomes
    // "./-x".
    if (context.startsWith(QLatin1Char('-')))
        context.prepend(QStringLiteral("./"));
    const QString tag = imageTag.trimmed();
    QString command = QStringLiteral("docker build ");
    if (!tag.isEmpty())
        command += QStringLiteral("-t ") + shellQuote(tag);
    return command + QLatin1Char(' ') + shellQuote(context);
}

QString dockerComposeCommand(const QString& composeFile, const QString& verb)
{
    // The verb stays unquoted because "up -d" has to reach docker as two words.
    return QStringLiteral("docker compose -f ") + shellQuote(composeFile.trimmed()) + QLatin1Char(' ') + verb;
}

QString dockerDiagnosticsCommand()
{
    return QStringLiteral("docker info && docker ps -a && docker network ls && docker volume ls");
}

} // namespace velkor
