#pragma once

#include <optional>

#include <QtGlobal>

namespace velkor {

// A key as RDP sends it: its set-1 scan code and whether it carries the extended (0xE0) prefix.
struct RdpScanCode
{
    quint16 code = 0;
    bool extended = false;

    bool operator==(const RdpScanCode&) const = default;
};

// The RDP key of a Linux input-event (evdev) key code; none for keys RDP has no plain code for.
std::optional<RdpScanCode> rdpScanCodeFromEvdev(quint32 evdevCode);
// The RDP key of the native scan code Qt reports for a key event on this platform (X11 and
// Wayland: the evdev code + 8; Windows: the scan code with 0x100 for the extended prefix); none
// when it has no RDP key or the platform gives no code (0).
std::optional<RdpScanCode> rdpScanCodeFromNative(quint32 nativeScanCode);

} // namespace velkor
