#include "platform/RdpScanCodes.h"

namespace velkor {

std::optional<RdpScanCode> rdpScanCodeFromEvdev(quint32 evdevCode)
{
    // Escape (1) to F10 (68), the keypad and F11/F12 share their numbers with set 1.
    if ((evdevCode >= 1 && evdevCode <= 83) || evdevCode == 86 || evdevCode == 87 || evdevCode == 88)
        return RdpScanCode{static_cast<quint16>(evdevCode), false};
    switch (evdevCode) {
    case 96:
        return RdpScanCode{0x1C, true}; // keypad Enter
    case 97:
        return RdpScanCode{0x1D, true}; // right Control
    case 98:
        return RdpScanCode{0x35, true}; // keypad divide
    case 99:
        return RdpScanCode{0x37, true}; // PrintScreen / SysRq
    case 100:
        return RdpScanCode{0x38, true}; // right Alt (AltGr)
    case 102:
        return RdpScanCode{0x47, true}; // Home
    case 103:
        return RdpScanCode{0x48, true}; // Up
    case 104:
        return RdpScanCode{0x49, true}; // Page Up
    case 105:
        return RdpScanCode{0x4B, true}; // Left
    case 106:
        return RdpScanCode{0x4D, true}; // Right
    case 107:
        return RdpScanCode{0x4F, true}; // End
    case 108:
        return RdpScanCode{0x50, true}; // Down
    case 109:
        return RdpScanCode{0x51, true}; // Page Down
    case 110:
        return RdpScanCode{0x52, true}; // Insert
    case 111:
        return RdpScanCode{0x53, true}; // Delete
    case 117:
        return RdpScanCode{0x59, false}; // keypad equals
    case 125:
        return RdpScanCode{0x5B, true}; // left Meta
    case 126:
        return RdpScanCode{0x5C, true}; // right Meta
    case 127:
        return RdpScanCode{0x5D, true}; // context menu
    default:
        return std::nullopt;
    }
}

std::optional<RdpScanCode> rdpScanCodeFromNative(quint32 nativeScanCode)
{
#if defined(Q_OS_WIN)
    const quint16 code = nativeScanCode & 0xFF;
    if (code == 0)
        return std::nullopt;
    return RdpScanCode{code, (nativeScanCode & 0x100) != 0};
#elif defined(Q_OS_LINUX)
    if (nativeScanCode <= 8)
        return std::nullopt;
    return rdpScanCodeFromEvdev(nativeScanCode - 8);
#else
    (void)nativeScanCode;
    return std::nullopt;
#endif
}

} // namespace velkor
