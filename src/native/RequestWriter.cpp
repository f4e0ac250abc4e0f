/*
 * Turns typed arguments into the bytes of one request, appended in call order to a single buffer.
 * Integers and counts are checked against their wire width first; the first refusal is kept as
 * text and the refused value is left out. Later calls still append, so the buffer is a usable
 * request only if ok() holds after the last call.
 */
#include "native/RequestWriter.h"

#include <limits>

namespace velkor::wire {

// Takes the lowest byte first, which gives little-endian on a host of any byte order: 0x1234 with
// size 2 appends 0x34, then 0x12.
void RequestWriter::putRaw(quint64 v, int size)
{
    for (int i = 0; i < size; ++i)
        m_bytes.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool RequestWriter::inRange(qint64 v, qint64 min, qint64 max, const char* what, const char* type)
{
    if (v >= min && v <= max)
        return true;
    // Later refusals don't replace the text, so it names the first bad argument.
    if (m_error.isEmpty())
        m_error = QStringLiteral("%1 is %2, outside %3 (%4 to %5)")
                      .arg(QLatin1String(what), QString::number(v), QLatin1String(type), QString::number(min),
                           QString::number(max));
    return false;
}

bool RequestWriter::putCount(qsizetype n, const char* what)
{
    if (!inRange(n, 0, std::numeric_limits<qint32>::max(), what, "an i32 count"))
        return false;
    putRaw(static_cast<quint64>(n), 4);
    return true;
}

void RequestWriter::putBool(bool v, const char*)
{
    m_bytes.append(static_cast<char>(v ? 1 : 0));
}

void RequestWriter::putU8(qint64 v, const char* what)
{
    if (inRange(v, 0, 0xFF, what, "u8"))
        putRaw(static_cast<quint64>(v), 1);
}

void RequestWriter::putU16(qint64 v, const char* what)
{
    if (inRange(v, 0, 0xFFFF, what, "u16"))
        putRaw(static_cast<quint64>(v), 2);
}

void RequestWriter::putU32(qint64 v, const char* what)
{
    if (inRange(v, 0, 0xFFFFFFFFll, what, "u32"))
        putRaw(static_cast<quint64>(v), 4);
}

void RequestWriter::putI32(qint64 v, const char* what)
{
    if (inRange(v, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), what, "i32"))
        putRaw(static_cast<quint64>(v), 4);
}

void RequestWriter::putI64(qint64 v, const char*)
{
    putRaw(static_cast<quint64>(v), 8);
}

void RequestWriter::putText(const QString& text, const char* what)
{
    // The count is of UTF-8 bytes, not of characters: "é" is written as the count 2 and then 0xC3
    // 0xA9.
    const QByteArray utf8 = text.toUtf8();
    if (putCount(utf8.size(), what))
        m_bytes.append(utf8);
}

void RequestWriter::putBytes(const QByteArray& bytes, const char* what)
{
    if (putCount(bytes.size(), what))
        m_bytes.append(bytes);
}

void RequestWriter::putTextList(const QStringList& list, const char* what)
{
    if (!putCount(list.size(), what))
        return;
    for (const QString& text : list)
        putText(text, what);
}

void RequestWriter::putSink(qint64 port)
{
    putText(QString::number(port), "sink");
}

} // namespace velkor::wire
