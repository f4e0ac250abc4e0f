#pragma once

#include <QByteArray>
#include <QString>

namespace velkor::wire {

// Reads a reply or an event from the front. Every read fails cleanly (false, with a reason) on a
// short buffer, a negative count or a text that is not well-formed UTF-8; the first failure sticks.
class ReplyReader
{
public:
    explicit ReplyReader(const QByteArray& data, qsizetype offset = 0)
        : m_data(data), m_end(data.size()), m_pos(offset)
    {}
    // Owns the message: bytes that run to its end (a frame's pixels) are handed over without a copy.
    explicit ReplyReader(QByteArray&& data, qsizetype offset = 0)
        : m_owned(std::move(data)), m_data(m_owned), m_end(m_owned.size()), m_pos(offset), m_owns(true)
    {}
    ReplyReader(const ReplyReader&) = delete;
    ReplyReader& operator=(const ReplyReader&) = delete;

    bool getBool(bool& out);
    bool getU8(quint8& out);
    bool getU16(quint16& out);
    bool getU32(quint32& out);
    bool getI32(qint32& out);
    bool getI64(qint64& out);
    bool getU64(quint64& out);
    bool getF32(double& out); // widened
    bool getText(QString& out);
    bool getBytes(QByteArray& out);
    bool getCount(qint32& out); // negative counts fail

    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    qsizetype offset() const { return m_pos; }
    qsizetype remaining() const { return m_end - m_pos; }
    bool fail(const QString& reason);

private:
    bool need(qsizetype n, const char* type);
    bool getRaw(quint64& out, int size, const char* type);
    template<typename T> bool getAs(T& out, const char* type);

    QByteArray m_owned;
    const QByteArray& m_data;
    const qsizetype m_end;
    qsizetype m_pos;
    bool m_owns = false;
    QString m_error;
};

} // namespace velkor::wire
