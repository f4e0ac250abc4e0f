#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

namespace velkor {

// One event of a session's RDP stream: a picture of the remote screen, or an error.
struct RdpFrame
{
    int width = 0;
    int height = 0;
    // A picture: width x height pixels of blue, green, red, alpha, rows without padding.
    // An error frame: the UTF-8 text of the error.
    QByteArray rgba;

    bool isError() const { return width <= 0 || height < 1; }
    // The error text (malformed UTF-8 replaced, trimmed); empty for a picture.
    QString errorText() const;

    // The frame of an event; none for a picture whose byte count does not match its size.
    static std::optional<RdpFrame> fromEvent(qint64 width, qint64 height, const QByteArray& bytes);
};

} // namespace velkor
