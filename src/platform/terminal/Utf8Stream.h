#pragma once

#include <string>

#include <QByteArrayView>

namespace velkor {

// Cleans a byte stream for the terminal's parser, which decodes each write on its own: a
// character split across two writes is held back until its end arrives, malformed bytes
// become U+FFFD, and C1 control characters (U+0080..U+009F) are dropped because the parser
// would place them as glyphs of negative width.
class Utf8Stream
{
public:
    // Returns the bytes ready for the parser; they stay valid until the next call.
    QByteArrayView feed(QByteArrayView bytes);
    bool hasPending() const { return m_pendingLength > 0; }

private:
    char m_pending[4] = {};
    int m_pendingLength = 0;
    std::string m_out;
};

} // namespace velkor
