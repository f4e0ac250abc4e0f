#pragma once

#include <ostream>

#include <QByteArray>
#include <QString>

#include "platform/terminal/Terminal.h"

namespace velkor::test {

// A terminal with its input collected, and the screen read back as text and cells.
class TerminalFixture
{
public:
    TerminalFixture(int columns = 20, int rows = 5, int scrollback = 100)
        : terminal(columns, rows, scrollback)
    {
        terminal.setInputHandler([this](const QString& text) { input += text; });
    }

    void feed(const QByteArray& bytes) { terminal.write(QByteArrayView(bytes)); }

    QString row(int r) const
    {
        TerminalLine scratch;
        const TerminalLine& l = terminal.line(terminal.screenTopLine() + r, scratch);
        return l.text(0, terminal.columns());
    }

    QString lineText(std::int64_t number) const
    {
        TerminalLine scratch;
        return terminal.line(number, scratch).text(0, terminal.columns());
    }

    TerminalCell cell(int r, int c) const
    {
        TerminalLine scratch;
        return terminal.line(terminal.screenTopLine() + r, scratch).cells.at(static_cast<size_t>(c));
    }

    QString takeInput() { return std::exchange(input, QString()); }

    Terminal terminal;
    QString input;
};

namespace {

// Failures of table cases name the case rather than dumping its bytes. In the unnamed
// namespace of each test file, where the case types live, so that gtest finds it.
template<typename Case>
requires requires(const Case& c)
{
    c.name;
}
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

} // namespace

} // namespace velkor::test
