#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include <openssl/crypto.h>

#include "core/OpTable.h"
#include "core/Runtime.h"
#include "rdp/NativeDataFolder.h"
#include "rdp/RdpSession.h"
#include "ssh/SshAuth.h"

// The RDP operations: open starts a session on its own worker and answers at once (connect
// failures arrive as error frames on the stream); input and close only queue work to the session.

namespace velkor::native {
namespace {

// What RDP itself allows for a client's desktop.
constexpr std::uint16_t minDesktop = 200;
constexpr std::uint16_t maxDesktop = 8192;
// An event's action byte, then width and height (u16 each) and the pixels' count (i32).
constexpr std::size_t frameHeaderBytes = 1 + 2 + 2 + 4;

std::string noSession(const std::string& id)
{
    return "no open RDP session with the id \"" + id + "\"";
}

// The app always gets the default mode; measurements beside other clients ask for another one
// through VELKOR_RDP_GRAPHICS ("gfx", "gfx-h264", "remotefx" or "bitmap").
RdpGraphics graphicsFromEnvironment()
{
    const char* v = std::getenv("VELKOR_RDP_GRAPHICS");
    if (!v)
        return RdpGraphics::Gfx;
    if (std::strcmp(v, "gfx-h264") == 0)
        return RdpGraphics::GfxH264;
    if (std::strcmp(v, "remotefx") == 0)
        return RdpGraphics::RemoteFx;
    if (std::strcmp(v, "bitmap") == 0)
        return RdpGraphics::Bitmap;
    return RdpGraphics::Gfx;
}

} // namespace

void registerRdpOps(OpTable& table)
{
    // In the runtime's registry, which closes them at shutdown with every other kind's.
    const std::shared_ptr<RuntimeServices> services = table.runtime().services();
    const auto sessions =
        std::make_shared<SessionRegistry::Of<RdpSession>>(services->sessions.of<RdpSession>("RDP"));

    table.on<op::rdpOpen>(
        [sessions, services](op::rdpOpen::Args args, Reply<op::rdpOpen> reply, Stream<op::rdpOpen> out) {
            if (args.width < minDesktop || args.width > maxDesktop || args.height < minDesktop ||
                args.height > maxDesktop) {
                reply.error("the RDP desktop size " + std::to_string(args.width) + "x" +
                            std::to_string(args.height) + " is outside 200x200 to 8192x8192");
                return;
            }
            // The password argument is the credential text of the SSH operations: the password
            // alone, or a record that also carries the trusted certificates.
            SshResult<SshCredentials> credentials = parseSshAuth(args.password);
            OPENSSL_cleanse(args.password.data(), args.password.size());
            if (!credentials.ok()) {
                reply.error(credentials.error().message);
                return;
            }
            RdpConnectParams params;
            params.host = args.host;
            params.port = args.port;
            params.username = args.username;
            // A copy, and the parsed one wiped: a moved short string leaves its characters behind.
            params.password = credentials.value().password;
            OPENSSL_cleanse(credentials.value().password.data(), credentials.value().password.size());
            params.trustedCertificates = std::move(credentials.value().knownHosts);
            params.configFolder = nativeDataFolder() + "/freerdp";
            params.width = args.width;
            params.height = args.height;
            params.graphics = graphicsFromEnvironment();

            // The session reports through the stream; its registry entry goes with its end.
            const auto claim = sessions->claim(args.sessionId);
            RdpSessionEvents events;
            // The event is the session's kept frame with the record's header written in its headroom:
            // a record or a writer in between would copy every frame's pixels once more. The fields in
            // the record's order: width, height, rgba (its count, then the bytes).
            events.frameHeadroom = frameHeaderBytes;
            events.frame = [out](std::uint16_t width, std::uint16_t height, std::uint8_t* bytes,
                                 std::size_t size) mutable {
                if (width == 0 || height == 0 ||
                    size > std::size_t(std::numeric_limits<std::int32_t>::max())) {
                    WireWriter w(Action::Success);
                    w.putU16(width);
                    w.putU16(height);
                    w.putBytes(std::span<const std::uint8_t>(bytes, size));
                    return out.encodedEvent(std::move(w).bytes());
                }
                std::uint8_t* header = bytes - frameHeaderBytes;
                header[0] = static_cast<std::uint8_t>(Action::Success);
                contract::storeLe(header + 1, width);
                contract::storeLe(header + 3, height);
                contract::storeLe(header + 5, static_cast<std::int32_t>(size));
                return out.encodedEvent(std::span<const std::uint8_t>(header, frameHeaderBytes + size));
            };
            events.end = [out, claim, services]() mutable {
                claim.release();
                out.end();
            };
            events.panic = [out, claim, services](const std::string& message) mutable {
                services->panicLog.write("rdpOpen (op 28) session", message);
                claim.release();
                out.panic(message);
            };
            auto session = RdpSession::create(std::move(params), std::move(events));
            std::shared_ptr<RdpSession> replaced = sessions->enter(claim, session);
            session->start();
            reply.ok();
            // A new open under a taken id replaces the session that held it, as for every kind; the
            // old one's stream ends once it is closed.
            if (replaced)
                replaced->close();
        },
        {.runOn = RunOn::Caller});

    // Closing an id that is not open is not an error: the session may have ended on its own.
    table.on<op::rdpClose>(
        [sessions](op::rdpClose::Args args, Reply<op::rdpClose> reply) {
            if (auto session = sessions->take(args.sessionId))
                session->close();
            reply.ok();
        },
        {.runOn = RunOn::Caller});

    table.on<op::rdpKey>(
        [sessions](op::rdpKey::Args args, Reply<op::rdpKey> reply) {
            auto session = sessions->find(args.sessionId);
            if (!session) {
                reply.error(noSession(args.sessionId));
                return;
            }
            session->sendKey(args.scanCode, args.isDown, args.isExtended);
            reply.ok();
        },
        {.runOn = RunOn::Caller});

    table.on<op::rdpMouseButton>(
        [sessions](op::rdpMouseButton::Args args, Reply<op::rdpMouseButton> reply) {
            if (args.button < 1 || args.button > 3) {
                reply.error("mouse button " + std::to_string(args.button) + " is not 1, 2 or 3");
                return;
            }
            auto session = sessions->find(args.sessionId);
            if (!session) {
                reply.error(noSession(args.sessionId));
                return;
            }
            session->sendMouseButton(args.button, args.isDown, args.x, args.y);
            reply.ok();
        },
        {.runOn = RunOn::Caller});

    table.on<op::rdpMouseMove>(
        [sessions](op::rdpMouseMove::Args args, Reply<op::rdpMouseMove> reply) {
            auto session = sessions->find(args.sessionId);
            if (!session) {
                reply.error(noSession(args.sessionId));
                return;
            }
            session->sendMouseMove(args.x, args.y);
            reply.ok();
        },
        {.runOn = RunOn::Caller});
}

} // namespace velkor::native
