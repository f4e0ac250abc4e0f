#pragma once

namespace velkor::native {

// TCP keep-alive with short timers, so that a dead peer ends an idle session within about a
// minute instead of hanging it for hours.
void applyTcpKeepAlive(int fd);

} // namespace velkor::native
