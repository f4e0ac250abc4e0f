#include "core/OpTable.h"
#include "ssh/TerminalOps.h"
#include "telnet/TelnetSession.h"

namespace velkor::native {

void registerTelnetOps(OpTable& table)
{
    TerminalOps<TelnetSession> ops(table, "Telnet");
    // Like the SSH shell: the call answers at once, a refused connection or a DNS failure arrives
    // on the stream as its error.
    ops.open<op::telnetOpen>([](op::telnetOpen::Args& a, TerminalStreamCallbacks callbacks) {
        return TelnetSession::start(a.host, a.port, std::move(callbacks));
    });
    ops.send<op::telnetSend>();
    ops.setSize<op::telnetSetSize>();
    ops.close<op::telnetClose>();
}

} // namespace velkor::native
