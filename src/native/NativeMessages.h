#pragma once

#include <QByteArray>

#include "contract/NativeContract.h"
#include "core/Result.h"
#include "native/ReplyReader.h"

namespace velkor::detail {

// The failure a message other than a success stands for (reply actions 1 to 3 and unknown ones),
// on a call's reply port or on a stream's sink.
Error failureOf(const QByteArray& message, const contract::OpInfo& op, bool onCallPort);

// A success payload that could not be read.
Error malformed(const contract::OpInfo& op, const char* what, const wire::ReplyReader& reader);

// Calling before NativeLib::init() completed.
Error notInitialised();

} // namespace velkor::detail
