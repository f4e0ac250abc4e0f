#include "core/UnhandledError.h"

namespace velkor {

UnhandledError::UnhandledError(Error error, int skipFrames)
    : m_error(std::move(error)), m_what(m_error.message.toStdString()),
      m_stack(StackTrace::capture(skipFrames + 1))
{}

void raiseUnhandled(Error error)
{
    // Skip this function and the exception's constructor: the stack starts where the caller raised.
    throw UnhandledError(std::move(error), 1);
}

} // namespace velkor
