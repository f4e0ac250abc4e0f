#pragma once

#include <QString>

namespace velkor {

// What was running when an error came, for the words of an aborted FTP transfer (426).
enum class FileActivity
{
    Upload,
    Download,
    Listing,
    Other
};

// The short message a toast of the file browser shows for an error text: one of eight, chosen by
// the first rule whose words the text holds (case ignored).
QString friendlyErrorMessage(const QString& errorText, FileActivity activity = FileActivity::Upload);

// The text of an error the browser raises itself.
inline QString browserErrorText(const QString& message)
{
    return QStringLiteral("Exception: ") + message;
}

} // namespace velkor
