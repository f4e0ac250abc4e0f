/*
 * Builds coloured terminal text from a seeded generator: each turn of the inner loop adds one
 * escape sequence and one word, until the line is full. Escape sequences take no cells, so only
 * the words count towards the width.
 */
#pragma once

#include <cstdint>
#include <random>

#include <QByteArray>

namespace velkor::test {

// Words in a mix of 16-colour, 256-colour and true-colour pens with attributes, like a
// coloured build log or listing; `width` > 0 makes every line exactly that many cells.
inline QByteArray colouredLines(qsizetype bytes, int width, std::uint32_t seed)
{
    static const char* words[] = {"build",      "src/platform/terminal",
                                  "warning:",   "ok",
                                  "-rw-r--r--", "1.2M",
                                  "Dec",        "main.cpp",
                                  "[100%]",     "linking",
                                  "error",      "velkor",
                                  "0x7ffd",     "::"};
    std::mt19937 rng(seed);
    QByteArray out;
    // The size is tested only between lines, so the last line can run past `bytes`; the extra room
    // is for that.
    out.reserve(bytes + 4096);
    while (out.size() < bytes) {
        // Without a width, each line gets 40 to 119 cells.
        const int cells = width > 0 ? width : 40 + static_cast<int>(rng() % 80);
        int used = 0;
        while (used < cells) {
            switch (rng() % 6) {
            case 0:
                out += "\x1b[3" + QByteArray::number(rng() % 8) + "m";
                break;
            case 1:
                out += "\x1b[1;9" + QByteArray::number(rng() % 8) + "m";
                break;
            case 2:
                out += "\x1b[38;5;" + QByteArray::number(rng() % 256) + "m";
                break;
            case 3:
                out += "\x1b[38;2;" + QByteArray::number(rng() % 256) + ";" +
                       QByteArray::number(rng() % 256) + ";" + QByteArray::number(rng() % 256) + "m";
                break;
            case 4:
                out += "\x1b[4;48;5;" + QByteArray::number(rng() % 256) + "m";
                break;
            default:
                out += "\x1b[0m";
                break;
            }
            QByteArray word = words[rng() % (sizeof words / sizeof *words)];
            word += ' ';
            // A word that does not fit gives way to x's: at 76 of 80 cells, "build " needs 6, so
            // four x's fill the line exactly.
            if (used + word.size() > cells)
                word = QByteArray(cells - used, 'x');
            out += word;
            used += static_cast<int>(word.size());
        }
        // Resets the pen, so no colour or underline runs on into the next line.
        out += "\x1b[0m\r\n";
    }
    return out;
}

} // namespace velkor::test
