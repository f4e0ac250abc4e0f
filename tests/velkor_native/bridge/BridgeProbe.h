#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "core/Result.h"
#include "native/NativeLib.h"
#include "native/NativeStream.h"
#include "support/TestSupport.h"

namespace velkor::test {

// The one bridge of a test process, opened from the test's own folder as the app opens it.
inline NativeApi& bridgeApi()
{
    static NativeLib* lib = [] {
        auto* l = new NativeLib;
        const auto r = l->init();
        if (!r)
            qFatal("native library: %s", qPrintable(r.error().message));
        return l;
    }();
    return lib->api();
}

// What a terminal stream delivered on the UI thread.
struct TerminalProbe
{
    NativeStreamPtr<QByteArray> stream;
    QList<QByteArray> chunks;
    QByteArray output;
    QString error;
    ErrorKind errorKind = ErrorKind::Io;
    int ends = 0;

    void listen()
    {
        stream->listen(
            [this](const QByteArray& chunk) {
                chunks.push_back(chunk);
                output += chunk;
            },
            [this](const Error& e) {
                error = e.message;
                errorKind = e.kind;
            },
            [this] { ++ends; });
    }
    bool closed() const { return ends > 0 || !error.isEmpty(); }
    bool waitFor(const QByteArray& text, int ms = 15000)
    {
        return waitUntil([&] { return output.contains(text); }, ms);
    }
    bool waitClosed(int ms = 15000)
    {
        return waitUntil([&] { return closed(); }, ms);
    }
};

} // namespace velkor::test
