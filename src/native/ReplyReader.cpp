/*
 * Decodes a little-endian byte message front to back, with each read checked against the bytes
 * that remain. Fixed-size values go through getRaw; texts and byte blocks start with an i32 count.
 * The first failure is kept and makes later reads fail too, so callers may chain reads and test
 * once at the end.
 */
#include "native/ReplyReader.h"

#include <bit>
#include <string_view>

#include "contract/WireBytes.h"

namespace velkor::wire {

bool ReplyReader::fail(const QString& reason)
{
    // Later failures are mostly consequences of the first, so its reason is not overwritten.
    if (m_error.isEmpty())
        m_error = reason;
    return false;
}

bool ReplyReader::need(qsizetype n, const char* type)
{
    if (!ok())
        return false;
    if (remaining() >= n)
        return true;
    return fail(QStringLiteral("%1 needs %2 bytes at offset %3 but only %4 remain")
                    .arg(QLatin1String(type))
                    .arg(n)
                    .arg(m_pos)
                    .arg(remaining()));
}

bool ReplyReader::getRaw(quint64& out, int size, const char* type)
{
    // Checked before anything changes, so a failed read leaves both out and the position as they
    // were.
    if (!need(size, type))
        return false;
    out = 0;
    // The lowest byte comes first: 34 12 becomes 0x34 | 0x12 << 8, which is 0x1234.
    for (int i = 0; i < size; ++i)
        out |= static_cast<quint64>(static_cast<quint8>(m_data[m_pos + i])) << (8 * i);
    m_pos += size;
    return true;
}

bool ReplyReader::getBool(bool& out)
{
    quint64 v = 0;
    if (!getRaw(v, 1, "bool"))
        return false;
    out = v != 0;
    return true;
}

template<typename T> bool ReplyReader::getAs(T& out, const char* type)
{
    quint64 v = 0;
    if (!getRaw(v, sizeof(T), type))
        return false;
    // Two's complement: the low bits are the value, signed or not.
    out = static_cast<T>(v);
    return true;
}

bool ReplyReader::getU8(quint8& out)
{
    return getAs(out, "u8");
}
bool ReplyReader::getU16(quint16& out)
{
    return getAs(out, "u16");
}
bool ReplyReader::getU32(quint32& out)
{
    return getAs(out, "u32");
}
bool ReplyReader::getI32(qint32& out)
{
    return getAs(out, "i32");
}
bool ReplyReader::getI64(qint64& out)
{
    return getAs(out, "i64");
}
bool ReplyReader::getU64(quint64& out)
{
    return getAs(out, "u64");
}

bool ReplyReader::getF32(double& out)
{
    quint64 v = 0;
    if (!getRaw(v, 4, "float32"))
        return false;
    // The four bytes are reinterpreted, not converted: 00 00 80 3F gives 0x3F800000, which is 1.0.
    out = static_cast<double>(std::bit_cast<float>(static_cast<quint32>(v)));
    return true;
}

bool ReplyReader::getCount(qint32& out)
{
    // Taken before getI32 moves on by four, so that the error points at the count itself.
    const qsizetype at = m_pos;
    if (!getI32(out))
        return false;
    if (out < 0)
        return fail(QStringLiteral("negative count %1 at offset %2").arg(out).arg(at));
    return true;
}

bool ReplyReader::getText(QString& out)
{
    qint32 n = 0;
    // The count is held against the remaining bytes before any text is built, so a huge count
    // fails without a large allocation.
    if (!getCount(n) || !need(n, "text"))
        return false;
    const auto* p = reinterpret_cast<const std::uint8_t*>(m_data.constData() + m_pos);
    const std::size_t bad = contract::firstInvalidUtf8(p, static_cast<std::size_t>(n));
    if (bad != std::string_view::npos)
        return fail(QStringLiteral("text at offset %1 is not valid UTF-8 (byte %2)")
                        .arg(m_pos)
                        .arg(m_pos + static_cast<qsizetype>(bad)));
    out = QString::fromUtf8(m_data.constData() + m_pos, n);
    m_pos += n;
    return true;
}

bool ReplyReader::getBytes(QByteArray& out)
{
    qint32 n = 0;
    if (!getCount(n) || !need(n, "bytes"))
        return false;
    // Take a 9-byte message read from offset 1: after the count the position is 5, and with n = 4
    // the block ends at 9, so the buffer is handed over and its first 5 bytes are dropped.
    if (m_owns && n > 0 && m_pos + n == m_end) {
        // The message itself becomes the bytes: dropping its front moves Qt's start pointer, so the
        // pixels of a frame are not copied once more. Nothing can be read after them.
        out = std::move(m_owned);
        out.remove(0, m_pos);
        m_owns = false;
        // m_data refers to the buffer just moved away. With the position at the end, any further
        // read of a byte fails in need before touching it.
        m_pos = m_end;
        return true;
    }
    // Blocks followed by more data, empty ones and those of a borrowed message come here, and the
    // reader's buffer stays intact.
    out = m_data.mid(m_pos, n);
    m_pos += n;
    return true;
}

} // namespace velkor::wire
