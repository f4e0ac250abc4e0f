#pragma once

#include <optional>

#include <QString>
#include <QStringList>
#include <qcorotask.h>

class QWidget;

namespace velkor {

// The operating system's open and save dialogs, behind an interface so that views can be driven
// in tests. Each answers the chosen path, or none when the dialog was cancelled.
class FileDialogs
{
public:
    struct Request
    {
        QString title{};
        QString suggestedName{};  // save dialogs
        QStringList extensions{}; // without the dot; empty: any file
    };

    virtual ~FileDialogs() = default;
    virtual QCoro::Task<std::optional<QString>> saveFile(QWidget* parent, Request request) = 0;
    virtual QCoro::Task<std::optional<QString>> openFile(QWidget* parent, Request request) = 0;
};

// The toolkit's dialogs, opened with open() and awaited; never a nested event loop.
class QtFileDialogs final : public FileDialogs
{
public:
    QCoro::Task<std::optional<QString>> saveFile(QWidget* parent, Request request) override;
    QCoro::Task<std::optional<QString>> openFile(QWidget* parent, Request request) override;
};

} // namespace velkor
