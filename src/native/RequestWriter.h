#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace velkor::wire {

// Builds a request: the arguments one after the other, little-endian, no padding. An integer outside
// its wire width is refused (the call then fails with that text) instead of being cut to its low bits.
class RequestWriter
{
public:
    void putBool(bool v, const char* what = nullptr);
    void putU8(qint64 v, const char* what);
    void putU16(qint64 v, const char* what);
    void putU32(qint64 v, const char* what);
    void putI32(qint64 v, const char* what);
    void putI64(qint64 v, const char* what = nullptr);
    void putText(const QString& text, const char* what);
    void putBytes(const QByteArray& bytes, const char* what);
    void putTextList(const QStringList& list, const char* what);
    // A stream's sink: its port number as decimal text.
    void putSink(qint64 port);

    bool ok() const { return m_error.isEmpty(); }
    // The first refusal, e.g. "port is 70000, outside u16 (0 to 65535)".
    const QString& error() const { return m_error; }
    const QByteArray& bytes() const { return m_bytes; }

private:
    bool inRange(qint64 v, qint64 min, qint64 max, const char* what, const char* type);
    bool putCount(qsizetype n, const char* what);
    void putRaw(quint64 v, int size);

    QByteArray m_bytes;
    QString m_error;
};

} // namespace velkor::wire
