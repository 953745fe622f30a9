// sdl_keys_test.cpp: the SDL backend's key table (host/sdl/sdl_keys.h), which
// needs no display.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>

#include "sdl_keys.h"

namespace {

using host::sdl::CharacterFromKey;
using host::sdl::KeyFromScancode;

// Checks the two halves of key translation apart. KeyFromScancode maps a key's physical position
// to the Win32 virtual-key code, scan code and extended flag, and CharacterFromKey maps SDL's
// layout-dependent keycode and the modifier state to the character typed, 0 for none. The first is
// tested by a table of rows, with loops to fill in letters, digits and function keys; the second
// by direct calls. No test depends on another.
struct Row {
    SDL_Scancode scancode;
    std::uint8_t vk;
    // Held without the extended prefix: keys that share a number, such as slash and keypad divide
    // at 0x35, are told apart by the extended field.
    std::uint8_t scan;
    bool extended;
};

class KeyFromScancodeTest : public ::testing::TestWithParam<Row> {};

// SDL's name for the key goes with the code checks, since the rows carry no name and gtest just
// numbers them. repeat and character must stay clear for each row: a scancode alone tells neither.
TEST_P(KeyFromScancodeTest, GivesTheWin32Codes) {
    const Row &row = GetParam();
    const host::native::KeyInfo info = KeyFromScancode(row.scancode);
    EXPECT_EQ(info.vk, row.vk) << SDL_GetScancodeName(row.scancode);
    EXPECT_EQ(info.scanCode, row.scan) << SDL_GetScancodeName(row.scancode);
    EXPECT_EQ(info.extended, row.extended) << SDL_GetScancodeName(row.scancode);
    EXPECT_FALSE(info.repeat);
    EXPECT_EQ(info.character, 0);
}

// Several rows guard against computing codes that must be looked up. F10 is 0x44 but F11 jumps to
// 0x57. Keypad 0 and Insert share 0x52, with different virtual keys and extended flags. A scancode
// without a Win32 code gives vk 0, scan code 0 and not extended.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyFromScancodeTest,
    ::testing::Values(
        Row{SDL_SCANCODE_ESCAPE, VK_ESCAPE, 0x01, false},
        // Letters: their upper-case ASCII codes.
        Row{SDL_SCANCODE_A, 'A', 0x1E, false}, Row{SDL_SCANCODE_M, 'M', 0x32, false},
        Row{SDL_SCANCODE_Q, 'Q', 0x10, false}, Row{SDL_SCANCODE_Z, 'Z', 0x2C, false},
        // Digits of the top row.
        Row{SDL_SCANCODE_1, '1', 0x02, false}, Row{SDL_SCANCODE_9, '9', 0x0A, false},
        Row{SDL_SCANCODE_0, '0', 0x0B, false},
        // Function keys.
        Row{SDL_SCANCODE_F1, VK_F1, 0x3B, false}, Row{SDL_SCANCODE_F10, VK_F1 + 9, 0x44, false},
        Row{SDL_SCANCODE_F11, VK_F1 + 10, 0x57, false}, Row{SDL_SCANCODE_F12, VK_F12, 0x58, false},
        // Arrows and the editing block are extended.
        Row{SDL_SCANCODE_LEFT, VK_LEFT, 0x4B, true}, Row{SDL_SCANCODE_UP, VK_UP, 0x48, true},
        Row{SDL_SCANCODE_RIGHT, VK_RIGHT, 0x4D, true}, Row{SDL_SCANCODE_DOWN, VK_DOWN, 0x50, true},
        Row{SDL_SCANCODE_INSERT, VK_INSERT, 0x52, true},
        Row{SDL_SCANCODE_DELETE, VK_DELETE, 0x53, true},
        Row{SDL_SCANCODE_HOME, VK_HOME, 0x47, true}, Row{SDL_SCANCODE_END, VK_END, 0x4F, true},
        Row{SDL_SCANCODE_PAGEUP, VK_PRIOR, 0x49, true},
        Row{SDL_SCANCODE_PAGEDOWN, VK_NEXT, 0x51, true},
        // Return and keypad Enter: one code, told apart by the extended bit.
        Row{SDL_SCANCODE_RETURN, VK_RETURN, 0x1C, false},
        Row{SDL_SCANCODE_KP_ENTER, VK_RETURN, 0x1C, true},
        Row{SDL_SCANCODE_SPACE, VK_SPACE, 0x39, false}, Row{SDL_SCANCODE_TAB, VK_TAB, 0x0F, false},
        Row{SDL_SCANCODE_BACKSPACE, VK_BACK, 0x0E, false},
        // Modifiers: the generic codes; right Ctrl and Alt extended, right Shift not.
        Row{SDL_SCANCODE_LSHIFT, VK_SHIFT, 0x2A, false},
        Row{SDL_SCANCODE_RSHIFT, VK_SHIFT, 0x36, false},
        Row{SDL_SCANCODE_LCTRL, VK_CONTROL, 0x1D, false},
        Row{SDL_SCANCODE_RCTRL, VK_CONTROL, 0x1D, true},
        Row{SDL_SCANCODE_LALT, VK_MENU, 0x38, false}, Row{SDL_SCANCODE_RALT, VK_MENU, 0x38, true},
        Row{SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, 0x3A, false},
        // Keypad.
        Row{SDL_SCANCODE_KP_0, VK_NUMPAD0, 0x52, false},
        Row{SDL_SCANCODE_KP_5, VK_NUMPAD0 + 5, 0x4C, false},
        Row{SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9, 0x49, false},
        Row{SDL_SCANCODE_KP_PLUS, VK_ADD, 0x4E, false},
        Row{SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, 0x35, true},
        // Punctuation: the US VK_OEM_* codes.
        Row{SDL_SCANCODE_SEMICOLON, VK_OEM_1, 0x27, false},
        Row{SDL_SCANCODE_EQUALS, VK_OEM_PLUS, 0x0D, false},
        Row{SDL_SCANCODE_COMMA, VK_OEM_COMMA, 0x33, false},
        Row{SDL_SCANCODE_MINUS, VK_OEM_MINUS, 0x0C, false},
        Row{SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, 0x34, false},
        Row{SDL_SCANCODE_SLASH, VK_OEM_2, 0x35, false},
        Row{SDL_SCANCODE_GRAVE, VK_OEM_3, 0x29, false},
        Row{SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, 0x1A, false},
        Row{SDL_SCANCODE_BACKSLASH, VK_OEM_5, 0x2B, false},
        Row{SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, 0x1B, false},
        Row{SDL_SCANCODE_APOSTROPHE, VK_OEM_7, 0x28, false},
        // Keys Win32 has no code for.
        Row{SDL_SCANCODE_UNKNOWN, 0, 0, false}, Row{SDL_SCANCODE_AUDIOMUTE, 0, 0, false},
        Row{SDL_SCANCODE_MODE, 0, 0, false}));

// The extended flag is what separates the two keys' scan codes, and Num Lock, not Pause, has it
// set.
TEST(KeyFromScancode, NumLockAndPauseShareAScanCode) {
    EXPECT_EQ(KeyFromScancode(SDL_SCANCODE_NUMLOCKCLEAR).vk, VK_NUMLOCK);
    EXPECT_TRUE(KeyFromScancode(SDL_SCANCODE_NUMLOCKCLEAR).extended);
    EXPECT_EQ(KeyFromScancode(SDL_SCANCODE_PAUSE).vk, VK_PAUSE);
    EXPECT_FALSE(KeyFromScancode(SDL_SCANCODE_PAUSE).extended);
    EXPECT_EQ(KeyFromScancode(SDL_SCANCODE_PAUSE).scanCode,
              KeyFromScancode(SDL_SCANCODE_NUMLOCKCLEAR).scanCode);
}

// Relies on SDL numbering A to Z, 1 to 9 and F1 to F12 in unbroken runs, as the virtual-key codes
// do.
TEST(KeyFromScancode, EveryLetterAndDigit) {
    for (int i = 0; i < 26; ++i) {
        const auto scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_A + i);
        EXPECT_EQ(KeyFromScancode(scancode).vk, 'A' + i) << SDL_GetScancodeName(scancode);
    }
    // Stops at 9: SDL places 0 after 9, while '0' comes before '1' in the virtual-key codes, so 0
    // is checked in the table instead.
    for (int i = 0; i < 9; ++i) {
        const auto scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_1 + i);
        EXPECT_EQ(KeyFromScancode(scancode).vk, '1' + i) << SDL_GetScancodeName(scancode);
    }
    for (int i = 0; i < 12; ++i) {
        const auto scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + i);
        EXPECT_EQ(KeyFromScancode(scancode).vk, VK_F1 + i) << SDL_GetScancodeName(scancode);
    }
}

TEST(CharacterFromKey, LettersFollowShiftXorCapsLock) {
    EXPECT_EQ(CharacterFromKey(SDLK_a, KMOD_NONE), 'a');
    EXPECT_EQ(CharacterFromKey(SDLK_a, KMOD_LSHIFT), 'A');
    EXPECT_EQ(CharacterFromKey(SDLK_a, KMOD_RSHIFT), 'A');
    EXPECT_EQ(CharacterFromKey(SDLK_a, KMOD_CAPS), 'A');
    // Shift and Caps Lock cancel out: either alone gives 'A', both give 'a'. Num Lock, below, does
    // not touch letters.
    EXPECT_EQ(CharacterFromKey(SDLK_a, KMOD_CAPS | KMOD_LSHIFT), 'a');
    EXPECT_EQ(CharacterFromKey(SDLK_z, KMOD_NUM), 'z');
}

// Escape, Return, Backspace and Tab give their ASCII control codes, as WM_CHAR would deliver them;
// keys that type nothing give 0.
TEST(CharacterFromKey, ControlKeysAndPrintables) {
    EXPECT_EQ(CharacterFromKey(SDLK_ESCAPE, KMOD_NONE), 0x1B);
    EXPECT_EQ(CharacterFromKey(SDLK_RETURN, KMOD_NONE), 0x0D);
    EXPECT_EQ(CharacterFromKey(SDLK_KP_ENTER, KMOD_NONE), 0x0D);
    EXPECT_EQ(CharacterFromKey(SDLK_BACKSPACE, KMOD_NONE), 0x08);
    EXPECT_EQ(CharacterFromKey(SDLK_TAB, KMOD_NONE), 0x09);
    EXPECT_EQ(CharacterFromKey(SDLK_SPACE, KMOD_NONE), ' ');
    EXPECT_EQ(CharacterFromKey(SDLK_1, KMOD_NONE), '1');
    EXPECT_EQ(CharacterFromKey(SDLK_SLASH, KMOD_NONE), '/');
    // The same keypad key types '5' with Num Lock on and nothing with it off.
    EXPECT_EQ(CharacterFromKey(SDLK_KP_5, KMOD_NUM), '5');
    EXPECT_EQ(CharacterFromKey(SDLK_KP_5, KMOD_NONE), 0);
    // SDL's keycode for Delete is 127, an ASCII value, but Win32 sends no character for the key,
    // so the keycode must not be passed through.
    EXPECT_EQ(CharacterFromKey(SDLK_DELETE, KMOD_NONE), 0);
    EXPECT_EQ(CharacterFromKey(SDLK_F1, KMOD_NONE), 0);
    EXPECT_EQ(CharacterFromKey(SDLK_LEFT, KMOD_NONE), 0);
    EXPECT_EQ(CharacterFromKey(SDLK_LSHIFT, KMOD_LSHIFT), 0);
}

}  // namespace
