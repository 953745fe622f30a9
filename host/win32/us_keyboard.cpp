// us_keyboard.cpp: the US keyboard table (us_keyboard.h).
#include "win32/us_keyboard.h"

#include <windows.h>

namespace host::win32 {
namespace {

// Virtual-key codes windows.h leaves out, by value.
constexpr std::uint8_t kVkOem102 = 0xE2;  // the extra key left of Z (ISO)

// The main block by set-1 scan code (the row labels are approximate), then
// the rest; a left modifier before its right one.
constexpr UsKey kKeys[] = {
    {41, 0x1B, 0x01, false},  // ESCAPE
    // Digit row.
    {30, '1', 0x02, false},   // 1
    {31, '2', 0x03, false},   // 2
    {32, '3', 0x04, false},   // 3
    {33, '4', 0x05, false},   // 4
    {34, '5', 0x06, false},   // 5
    {35, '6', 0x07, false},   // 6
    {36, '7', 0x08, false},   // 7
    {37, '8', 0x09, false},   // 8
    {38, '9', 0x0A, false},   // 9
    {39, '0', 0x0B, false},   // 0
    {45, 0xBD, 0x0C, false},  // MINUS, VK_OEM_MINUS
    {46, 0xBB, 0x0D, false},  // EQUALS, VK_OEM_PLUS
    {42, 0x08, 0x0E, false},  // BACKSPACE
    // Top letter row.
    {43, 0x09, 0x0F, false},   // TAB
    {20, 'Q', 0x10, false},    // Q
    {26, 'W', 0x11, false},    // W
    {8, 'E', 0x12, false},     // E
    {21, 'R', 0x13, false},    // R
    {23, 'T', 0x14, false},    // T
    {28, 'Y', 0x15, false},    // Y
    {24, 'U', 0x16, false},    // U
    {12, 'I', 0x17, false},    // I
    {18, 'O', 0x18, false},    // O
    {19, 'P', 0x19, false},    // P
    {47, 0xDB, 0x1A, false},   // LEFTBRACKET, VK_OEM_4
    {48, 0xDD, 0x1B, false},   // RIGHTBRACKET, VK_OEM_6
    {40, 0x0D, 0x1C, false},   // RETURN
    {224, 0x11, 0x1D, false},  // LCTRL
    // Home row.
    {4, 'A', 0x1E, false},     // A
    {22, 'S', 0x1F, false},    // S
    {7, 'D', 0x20, false},     // D
    {9, 'F', 0x21, false},     // F
    {10, 'G', 0x22, false},    // G
    {11, 'H', 0x23, false},    // H
    {13, 'J', 0x24, false},    // J
    {14, 'K', 0x25, false},    // K
    {15, 'L', 0x26, false},    // L
    {51, 0xBA, 0x27, false},   // SEMICOLON, VK_OEM_1
    {52, 0xDE, 0x28, false},   // APOSTROPHE, VK_OEM_7
    {53, 0xC0, 0x29, false},   // GRAVE, VK_OEM_3
    {225, 0x10, 0x2A, false},  // LSHIFT
    {49, 0xDC, 0x2B, false},   // BACKSLASH, VK_OEM_5
    {50, 0xDC, 0x2B, false},   // NONUSHASH, same position on ISO boards
    // Bottom row.
    {29, 'Z', 0x2C, false},         // Z
    {27, 'X', 0x2D, false},         // X
    {6, 'C', 0x2E, false},          // C
    {25, 'V', 0x2F, false},         // V
    {5, 'B', 0x30, false},          // B
    {17, 'N', 0x31, false},         // N
    {16, 'M', 0x32, false},         // M
    {54, 0xBC, 0x33, false},        // COMMA, VK_OEM_COMMA
    {55, 0xBE, 0x34, false},        // PERIOD, VK_OEM_PERIOD
    {56, 0xBF, 0x35, false},        // SLASH, VK_OEM_2
    {229, 0x10, 0x36, false},       // RSHIFT
    {85, 0x6A, 0x37, false},        // KP_MULTIPLY
    {226, 0x12, 0x38, false},       // LALT
    {44, 0x20, 0x39, false},        // SPACE
    {57, 0x14, 0x3A, false},        // CAPSLOCK
    {100, kVkOem102, 0x56, false},  // NONUSBACKSLASH
    // Function keys.
    {58, 0x70, 0x3B, false},   // F1
    {59, 0x71, 0x3C, false},   // F2
    {60, 0x72, 0x3D, false},   // F3
    {61, 0x73, 0x3E, false},   // F4
    {62, 0x74, 0x3F, false},   // F5
    {63, 0x75, 0x40, false},   // F6
    {64, 0x76, 0x41, false},   // F7
    {65, 0x77, 0x42, false},   // F8
    {66, 0x78, 0x43, false},   // F9
    {67, 0x79, 0x44, false},   // F10
    {68, 0x7A, 0x57, false},   // F11
    {69, 0x7B, 0x58, false},   // F12
    {104, 0x7C, 0x64, false},  // F13
    {105, 0x7D, 0x65, false},  // F14
    {106, 0x7E, 0x66, false},  // F15
    {107, 0x7F, 0x67, false},  // F16
    {108, 0x80, 0x68, false},  // F17
    {109, 0x81, 0x69, false},  // F18
    {110, 0x82, 0x6A, false},  // F19
    {111, 0x83, 0x6B, false},  // F20
    {112, 0x84, 0x6C, false},  // F21
    {113, 0x85, 0x6D, false},  // F22
    {114, 0x86, 0x6E, false},  // F23
    {115, 0x87, 0x76, false},  // F24
    // Locks and the keys above the arrows. NumLock and Pause share 0x45:
    // Win32 marks NumLock extended and Pause not.
    {83, 0x90, 0x45, true},   // NUMLOCKCLEAR
    {71, 0x91, 0x46, false},  // SCROLLLOCK
    {72, 0x13, 0x45, false},  // PAUSE
    {70, 0x2C, 0x37, true},   // PRINTSCREEN
    {73, 0x2D, 0x52, true},   // INSERT
    {76, 0x2E, 0x53, true},   // DELETE
    {74, 0x24, 0x47, true},   // HOME
    {77, 0x23, 0x4F, true},   // END
    {75, 0x21, 0x49, true},   // PAGEUP
    {78, 0x22, 0x51, true},   // PAGEDOWN
    // Arrows.
    {80, 0x25, 0x4B, true},  // LEFT
    {82, 0x26, 0x48, true},  // UP
    {79, 0x27, 0x4D, true},  // RIGHT
    {81, 0x28, 0x50, true},  // DOWN
    // Right-hand modifiers and the Windows keys.
    {228, 0x11, 0x1D, true},  // RCTRL
    {230, 0x12, 0x38, true},  // RALT
    {227, 0x5B, 0x5B, true},  // LGUI
    {231, 0x5C, 0x5C, true},  // RGUI
    {101, 0x5D, 0x5D, true},  // APPLICATION
    // Keypad.
    {95, 0x67, 0x47, false},  // KP_7
    {96, 0x68, 0x48, false},  // KP_8
    {97, 0x69, 0x49, false},  // KP_9
    {86, 0x6D, 0x4A, false},  // KP_MINUS
    {92, 0x64, 0x4B, false},  // KP_4
    {93, 0x65, 0x4C, false},  // KP_5
    {94, 0x66, 0x4D, false},  // KP_6
    {87, 0x6B, 0x4E, false},  // KP_PLUS
    {89, 0x61, 0x4F, false},  // KP_1
    {90, 0x62, 0x50, false},  // KP_2
    {91, 0x63, 0x51, false},  // KP_3
    {98, 0x60, 0x52, false},  // KP_0
    {99, 0x6E, 0x53, false},  // KP_PERIOD
    {88, 0x0D, 0x1C, true},   // KP_ENTER
    {84, 0x6F, 0x35, true},   // KP_DIVIDE
};

}  // namespace

const UsKey *UsKeyAtUsage(std::uint16_t usage) {
    for (const UsKey &key : kKeys) {
        if (key.usage == usage) {
            return &key;
        }
    }
    return nullptr;
}

const UsKey *UsKeyForVk(std::uint8_t vk) {
    for (const UsKey &key : kKeys) {
        if (key.vk == vk) {
            return &key;
        }
    }
    return nullptr;
}

char DefaultKeyChar(std::uint8_t vk) {
    if (vk >= 'A' && vk <= 'Z') {
        return static_cast<char>(vk - 'A' + 'a');
    }
    if ((vk >= '0' && vk <= '9') || vk == VK_SPACE) {
        return static_cast<char>(vk);
    }
    switch (vk) {
    case VK_ESCAPE:
    case VK_RETURN:
    case VK_BACK:
    case VK_TAB:
        return static_cast<char>(vk);
    default:
        return 0;
    }
}

}  // namespace host::win32
