/*
 * Checks how form fields become docker command lines and how shellQuote() protects them. Plain
 * fields are compared as text, so the commands stay readable, while awkward ones go through
 * runInShell(), which returns the arguments that really arrived. Its working directory is a
 * temporary folder, where a file called "pwned" shows that part of a field was run as a command.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "sessions/docker/DockerCommands.h"

// The build and compose command lines, run by a real POSIX shell with `docker` standing for a
// function that prints its arguments: whatever a field holds, it arrives as one argument and
// nothing else runs.

namespace velkor::test {
namespace {

struct ShellRun
{
    QStringList arguments;
    bool markerMade = false;
};

// Runs one command line in dir and gives back what docker was called with. A shell that hangs
// fails the test after ten seconds.
ShellRun runInShell(const QString& commandLine, const QTemporaryDir& dir)
{
    QProcess sh;
    sh.setWorkingDirectory(dir.path());
    // A shell function is found before a program of the same name, so no real docker is started.
    // Each argument is printed with a NUL after it, a byte no argument can contain, so line breaks
    // and spaces inside one survive.
    const QString script = QStringLiteral("docker() { for a in \"$@\"; do printf '%s\\0' \"$a\"; done; }\n") +
                           commandLine + QLatin1Char('\n');
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    EXPECT_TRUE(sh.waitForFinished(10000));
    ShellRun run;
    QByteArray out = sh.readAllStandardOutput();
    // Only the last terminator goes: "build", NUL, ".", NUL would otherwise split into three
    // parts, the third one empty.
    if (out.endsWith('\0'))
        out.chop(1);
    for (const QByteArray& a : out.split('\0'))
        run.arguments.append(QString::fromUtf8(a));
    run.markerMade = QFile::exists(dir.filePath(QStringLiteral("pwned")));
    return run;
}

// Covers command separators, substitutions, both kinds of quote, a line break, redirection,
// wildcards, the home shortcut and text beyond ASCII.
const QStringList kHostileFields{
    QStringLiteral("x; touch pwned"),
    QStringLiteral("$(touch pwned)"),
    QStringLiteral("`touch pwned`"),
    QStringLiteral("a' ; touch pwned ; echo 'b"),
    QStringLiteral("a\" ; touch pwned ; echo \"b"),
    QStringLiteral("line\ntouch pwned"),
    QStringLiteral("x && touch pwned"),
    QStringLiteral("x | touch pwned"),
    QStringLiteral("x > pwned"),
    QStringLiteral("${IFS}touch${IFS}pwned"),
    QStringLiteral("back\\slash'"),
    QStringLiteral("*"),
    QStringLiteral("~root"),
    QStringLiteral("caf\u00e9 \U0001F600"),
    QStringLiteral("'"),
    QStringLiteral("''"),
};

TEST(DockerCommands, TheFormsBuildTheirCommandLinesAsTyped)
{
    EXPECT_EQ(dockerBuildCommand(QStringLiteral("./app"), QStringLiteral("web:1")),
              QStringLiteral("docker build -t web:1 ./app"));
    // Fields are trimmed and a blank tag leaves out -t, while the space on either side of it
    // remains, hence the two spaces.
    EXPECT_EQ(dockerBuildCommand(QStringLiteral(" . "), QStringLiteral("  ")),
              QStringLiteral("docker build  ."));
    EXPECT_EQ(dockerComposeCommand(QStringLiteral("docker-compose.yml"), QStringLiteral("down")),
              QStringLiteral("docker compose -f docker-compose.yml down"));
    EXPECT_EQ(dockerComposeCommand(QStringLiteral(" docker-compose.yml "), QStringLiteral("up -d")),
              QStringLiteral("docker compose -f docker-compose.yml up -d"));
    // Quotes appear when the path needs them, here for its space.
    EXPECT_EQ(dockerComposeCommand(QStringLiteral("my app/compose.yml"), QStringLiteral("ps")),
              QStringLiteral("docker compose -f 'my app/compose.yml' ps"));
}

TEST(DockerCommands, EveryHostileFieldArrivesAsOneArgumentAndRunsNothing)
{
    for (const QString& field : kHostileFields) {
        SCOPED_TRACE(field.toStdString());
        // A new folder per field, so anything found in it afterwards comes from this field alone.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());

        ShellRun tag = runInShell(dockerBuildCommand(QStringLiteral("."), field), dir);
        EXPECT_EQ(tag.arguments, (QStringList{QStringLiteral("build"), QStringLiteral("-t"), field.trimmed(),
                                              QStringLiteral(".")}));
        ShellRun context = runInShell(dockerBuildCommand(field, QString()), dir);
        EXPECT_EQ(context.arguments, (QStringList{QStringLiteral("build"), field.trimmed()}));
        ShellRun compose = runInShell(dockerComposeCommand(field, QStringLiteral("logs")), dir);
        EXPECT_EQ(compose.arguments, (QStringList{QStringLiteral("compose"), QStringLiteral("-f"),
                                                  field.trimmed(), QStringLiteral("logs")}));
        EXPECT_FALSE(tag.markerMade || context.markerMade || compose.markerMade);
        // Also catches a file created under some name other than the marker's.
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }
}

TEST(DockerCommands, AContextThatLooksLikeAnOptionStaysAPathAndNulsAreDropped)
{
    QTemporaryDir dir;
    // The added "./" keeps the leading dashes from being read as an option.
    EXPECT_EQ(runInShell(dockerBuildCommand(QStringLiteral("--file=/etc/passwd"), QString()), dir).arguments,
              (QStringList{QStringLiteral("build"), QStringLiteral("./--file=/etc/passwd")}));
    // A shell argument cannot hold a NUL, so it is removed and the rest stays one quoted word.
    EXPECT_EQ(shellQuote(QStringLiteral("a") + QChar(0) + QStringLiteral("; touch pwned")),
              QStringLiteral("'a; touch pwned'"));
    EXPECT_EQ(shellQuote(QString()), QStringLiteral("''"));
    // Nothing can be escaped inside single quotes, so the quoting closes, adds an escaped quote
    // and opens again.
    EXPECT_EQ(shellQuote(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
}

} // namespace
} // namespace velkor::test
