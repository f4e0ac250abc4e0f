#pragma once

#include <initializer_list>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace velkor::test {

struct ImportFileCase
{
    const char* name;
    QByteArray bytes;
};

// Files that are JSON in form but that no reader can take as they are: numbers out of range and
// values of the wrong type where the hosts, settings and theme readers each look for them, and
// nesting far deeper than any export. Each must fail the import of any of the three with a message.
inline QList<ImportFileCase> outOfRangeImportFiles()
{
    // Appends one piece after the other: no string builder holds on to a temporary.
    const auto join = [](std::initializer_list<QByteArrayView> parts) {
        QByteArray out;
        for (QByteArrayView part : parts)
            out.append(part);
        return out;
    };
    const auto everywhere = [&](QByteArrayView value) {
        return join({R"({"version":1,"settings":{"fontSize":)", value, R"(,"transferConcurrency":)", value,
                     R"(},"hosts":[{"id":"n1","host":"a","port":)", value, R"(}],"seedColorArgb":)", value,
                     "}"});
    };
    const QByteArray open(100000, '[');
    const QByteArray closed = join({open, QByteArray(100000, ']')});
    return {
        {"1e400", everywhere("1e400")},
        {"-1e400", everywhere("-1e400")},
        {"integer beyond 64 bits", everywhere("99999999999999999999999")},
        {"unsigned beyond signed 64 bits", everywhere("18446744073709551615")},
        {"number for a text",
         R"({"version":1,"settings":{"terminalFont":5},"hosts":[{"id":5,"host":"a"}],"fontFamily":5})"},
        {"100000 open brackets", open},
        {"100000 nested brackets", join({R"({"settings":{"knownHosts":{"a":)", closed, R"(}},"hosts":)",
                                         closed, R"(,"fontFamily":)", closed, "}"})},
    };
}

} // namespace velkor::test
