#pragma once

#include <deque>

#include "platform/FileDialogs.h"

namespace velkor::test {

// Answers each dialog with the next scripted path (none: cancelled) and keeps what was asked.
class ScriptedFileDialogs final : public FileDialogs
{
public:
    std::deque<std::optional<QString>> answers;
    QList<Request> asked;

    QCoro::Task<std::optional<QString>> saveFile(QWidget*, Request request) override
    {
        co_return next(request);
    }
    QCoro::Task<std::optional<QString>> openFile(QWidget*, Request request) override
    {
        co_return next(request);
    }

private:
    std::optional<QString> next(const Request& request)
    {
        asked.append(request);
        if (answers.empty())
            return std::nullopt;
        std::optional<QString> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

} // namespace velkor::test
