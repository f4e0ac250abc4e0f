#pragma once

#include <QString>

namespace velkor {

// A tooltip that shows the text as it is: Qt takes tooltip text that looks like markup for rich text,
// so user and remote data is escaped (line breaks kept).
QString plainToolTip(const QString& text);

} // namespace velkor
