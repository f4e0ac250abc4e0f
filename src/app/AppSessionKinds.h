#pragma once

namespace velkor {

class SessionKindRegistry;

// Every kind of session the app opens, by connection kind.
const SessionKindRegistry& appSessionKinds();

} // namespace velkor
