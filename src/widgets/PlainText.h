#pragma once

#include <QString>

namespace velkor {

// A tooltip that shows the text as it is: Qt takes tooltip text that looks like markup for rich text,
// so user and remote data is escaped (line breaks kept).
QString plainToolTip(const QString& text);

// Remote names and texts (file names, container names, host statistics, terminal titles, server
// messages) as a widget draws them: control characters are shown, never acted on. C0 controls
// become their U+2400 symbols ("\x1b" shows as "␛", "\n" as "␊"), DEL becomes "␡", and the C1
// controls U+0080..U+009F, which have no symbols, become the escape "\u009B" (four upper-case hex
// digits). Everything else, emoji included, is kept. The data itself keeps the real name.
QString visibleText(const QString& text);
// The same for texts laid out over several lines (dialog bodies, snack bars, log rows): line feeds
// and tabs are kept as they are, every other control character is shown as visibleText shows it.
QString visibleMultilineText(const QString& text);

} // namespace velkor
