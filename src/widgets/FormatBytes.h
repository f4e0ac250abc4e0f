#pragma once

#include <QString>
#include <QtGlobal>

namespace velkor {

// A byte count as text: "0 B" for none, else the value in B, KB, MB, GB or TB (1024 apart, TB the
// largest) with 2, 1 or 0 decimals below 10, below 100 and from 100 on: "512 B", "1.50 KB", "100 KB".
QString formatBytes(qint64 bytes);

} // namespace velkor
