#pragma once

#include <string>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QString>

#include "fileops/TransferEvents.h"

namespace velkor::native::test {

inline std::string str(const QString& s) { return s.toStdString(); }

inline QByteArray readLocal(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeLocal(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Bytes that differ from position to position, so a misplaced chunk shows.
inline QByteArray patterned(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return out;
}

inline bool hasLine(const std::vector<std::string>& lines, const std::string& needle)
{
    for (const std::string& l : lines)
        if (l.find(needle) != std::string::npos)
            return true;
    return false;
}

struct ChunkRecorder
{
    std::vector<DownloadChunk> events;
    ChunkSink sink()
    {
        return [this](const DownloadChunk& c) {
            events.push_back(c);
            return true;
        };
    }
    QByteArray data() const
    {
        QByteArray out;
        for (const DownloadChunk& c : events)
            if (!c.done)
                out.append(c.chunk.data(), static_cast<qsizetype>(c.chunk.size()));
        return out;
    }
};

struct ProgressRecorder
{
    std::vector<TransferProgress> events;
    ProgressSink sink()
    {
        return [this](const TransferProgress& p) {
            events.push_back(p);
            return true;
        };
    }
    std::vector<TransferProgress> doneEvents() const
    {
        std::vector<TransferProgress> out;
        for (const TransferProgress& p : events)
            if (p.done)
                out.push_back(p);
        return out;
    }
};

} // namespace velkor::native::test
