#pragma once

#include <QString>

namespace velkor {

// The short message a toast of the file browser shows for an error text: one of eight, chosen by
// the first rule whose words the text holds (case ignored).
QString friendlyErrorMessage(const QString& errorText);

// The text of an error the browser raises itself.
inline QString browserErrorText(const QString& message)
{
    return QStringLiteral("Exception: ") + message;
}

} // namespace velkor
