#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velkor::native {

class PanicLog;

// Runs a task and turns an exception out of it into a panic: a line in the panic log, and a panic
// reply or closing message for every reply and stream handle that the task's own captures still
// hold (they see the panic while the task is destroyed under the guard). Returns the panic message,
// or an empty text when the task finished normally. The task is left empty either way.
std::string runGuarded(std::function<void()>& task, PanicLog& log, std::string_view where) noexcept;

// The panic message while a guarded task's captures are destroyed after it threw; null otherwise.
const std::string* currentPanic() noexcept;

// What a reply or stream handle that goes unanswered sends as a panic: the guarded task's panic, or a
// note that an exception unwound past it; nothing when it simply went unanswered.
std::optional<std::string> panicOfAbandoned(std::string_view opName);

} // namespace velkor::native
