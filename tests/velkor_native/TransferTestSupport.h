#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QString>

#include "fileops/TransferEvents.h"

namespace velkor::native::test {

inline std::string str(const QString& s)
{
    return s.toStdString();
}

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

// Names that a server may hold: control characters, a byte that is not UTF-8, and the U+FFFD
// that the app is sent for that byte, here as a real name of its own.
struct OddNames
{
    static inline const std::string escAndBel = "e\x1b[1m\x07.txt";
    static inline const std::string notUtf8 = "a\xff.txt";
    static inline const std::string replaced = "a\xef\xbf\xbd.txt";
};

// Files named by raw bytes, which QString cannot carry when they are not UTF-8.
inline bool writeRaw(const std::string& path, const std::string& data)
{
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out << data;
    return bool(out);
}

inline std::string readRaw(const std::string& path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())
              : std::string("<missing>");
}

// Removes a folder holding such names at the end of a scope: Qt cannot name them to remove them.
struct RemoveRawTree
{
    std::string path;
    ~RemoveRawTree()
    {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(path), ignored);
    }
};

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
