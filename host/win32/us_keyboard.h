// us_keyboard.h: what Win32 reports for the keys of a US keyboard, for the
// backends. It gives:
//   - each key by its position, as a USB HID usage (the keyboard page's
//     usage IDs, which SDL's scancodes are), with the virtual-key code,
//     set-1 scan code and extended flag that WM_KEYDOWN gives it;
//   - the character a virtual key types with no shift state, for WM_CHAR.
#ifndef PYRAMID_HOST_WIN32_US_KEYBOARD_H
#define PYRAMID_HOST_WIN32_US_KEYBOARD_H

#include <cstdint>

namespace host::win32 {

struct UsKey {
    std::uint16_t usage;  // USB HID keyboard usage ID
    std::uint8_t vk;      // the generic code for modifiers (VK_SHIFT, ...)
    std::uint8_t scan;    // set-1 make code, without the E0 prefix
    bool extended;        // E0-prefixed
};

// The key at that position, or null for one Win32 has no code for.
const UsKey *UsKeyAtUsage(std::uint16_t usage);
// The first key that reports the virtual-key code (of a left and right pair,
// the left one; of the main and keypad Enter, the main one), or null.
const UsKey *UsKeyForVk(std::uint8_t vk);
// The character a virtual key types without a shift state, 0 if none.
char DefaultKeyChar(std::uint8_t vk);

}  // namespace host::win32

#endif  // PYRAMID_HOST_WIN32_US_KEYBOARD_H
