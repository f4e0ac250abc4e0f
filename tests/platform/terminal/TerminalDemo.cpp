// A manual look at the terminal view: a window fed with colourful output.
// terminal_demo [--screenshot file.png]
#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include "platform/terminal/Terminal.h"
#include "platform/terminal/TerminalView.h"

using namespace velkor;

namespace {

// Builds the sample as one byte string: dim lines to fill the history, colour tables, text
// attributes, wide and combining characters, and a fake shell listing. Coloured and styled pieces
// end in a reset (`\x1b[0m`), so no colour runs into the text after them.
QByteArray demoOutput()
{
    QByteArray out;
    for (int i = 0; i < 30; ++i)
        out += "\x1b[2mscrollback line " + QByteArray::number(i) + "\x1b[0m\r\n";
    out +=
        "\x1b[1;38;2;120;200;255mvelkor terminal\x1b[0m  libvterm state layer, own screen and view\r\n\r\n";
    out += "16 colours:  ";
    for (int i = 0; i < 8; ++i)
        out += "\x1b[4" + QByteArray::number(i) + "m  \x1b[0m";
    out += " ";
    for (int i = 0; i < 8; ++i)
        out += "\x1b[10" + QByteArray::number(i) + "m  \x1b[0m";
    out += "\r\n             ";
    for (int i = 0; i < 8; ++i)
        out += "\x1b[3" + QByteArray::number(i) + "mAb\x1b[0m";
    out += " ";
    for (int i = 0; i < 8; ++i)
        out += "\x1b[9" + QByteArray::number(i) + "mAb\x1b[0m";
    out += "\r\n\r\n256 colours: ";
    for (int i = 16; i < 232; ++i) {
        out += "\x1b[48;5;" + QByteArray::number(i) + "m \x1b[0m";
        // Breaks the 216 colours into rows of 72: i = 87 gives 71 % 72 == 71, and so do 159 and
        // 231. The break after 231 plus the one after the loop leave an empty row above the greys.
        if ((i - 16) % 72 == 71)
            out += "\r\n             ";
    }
    out += "\r\n             ";
    for (int i = 232; i < 256; ++i)
        out += "\x1b[48;5;" + QByteArray::number(i) + "m  \x1b[0m";
    out += "\r\n\r\ntrue colour: ";
    for (int i = 0; i < 72; ++i) {
        // Integer ramps whose ends are exact: i = 0 gives 255,0,0 and i = 71 gives 0,0,255. Green
        // rises to 255 at i = 35, holds it at 36 and falls back to 0, so no component leaves 0 to
        // 255.
        const int r = 255 - i * 255 / 71;
        const int g = i < 36 ? i * 255 / 35 : (71 - i) * 255 / 35;
        const int b = i * 255 / 71;
        out += "\x1b[48;2;" + QByteArray::number(r) + ";" + QByteArray::number(g) + ";" +
               QByteArray::number(b) + "m \x1b[0m";
    }
    out +=
        "\r\n\r\nattributes:  \x1b[1mbold\x1b[0m \x1b[3mitalic\x1b[0m \x1b[4munderline\x1b[0m "
        "\x1b[21mdouble\x1b[0m \x1b[9mstrike\x1b[0m \x1b[7mreverse\x1b[0m \x1b[1;3;4;31mall red\x1b[0m\r\n";
    out += "wide:        日本語のテキスト  한국어  中文  e\xcc\x81 combining\r\n\r\n";
    out += "\x1b[1;34mdrwxr-xr-x\x1b[0m  2 user user 4096 Dec 15 \x1b[1;34msrc\x1b[0m\r\n";
    out += "-rwxr-xr-x  1 user user  14K Dec 15 \x1b[1;32mbuild.sh\x1b[0m\r\n";
    out += "-rw-r--r--  1 user user 1.2K Dec 15 README.md\r\n";
    out += "lrwxrwxrwx  1 user user   11 Dec 15 \x1b[1;36mlatest\x1b[0m -> \x1b[1;34mrelease\x1b[0m\r\n\r\n";
    // No line end here, so the cursor stays behind the command and typed keys continue that line.
    out += "\x1b[1;32muser@velkor\x1b[0m:\x1b[1;34m~/work\x1b[0m$ ls --color";
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Save the view to this file and quit."),
                                        QStringLiteral("file"));
    parser.addOption(screenshot);
    parser.process(app);

    // Declared before the view, which keeps a pointer to it, so that the view is destroyed first.
    Terminal terminal(10000);
    TerminalView view(&terminal);
    TerminalTextStyle style;
    style.fontSize = 15;
    view.setTextStyle(style);
    view.setWindowTitle(QStringLiteral("terminal demo"));
    view.resize(1100, 700);
    view.show();
    terminal.setInputHandler([&terminal](const QString& text) {
        // Echo typed keys back so the demo can be typed into.
        terminal.write(QStringView(text == QStringLiteral("\r") ? QStringLiteral("\r\n") : text));
    });
    terminal.write(QByteArrayView(demoOutput()));

    if (parser.isSet(screenshot)) {
        const QString file = parser.value(screenshot);
        // The delay lets the event loop show and paint the window before it is grabbed. The file
        // name is captured by value because it goes out of scope long before the timer fires.
        QTimer::singleShot(500, &view, [&view, file] {
            view.grab().save(file);
            QApplication::quit();
        });
    }
    return app.exec();
}
