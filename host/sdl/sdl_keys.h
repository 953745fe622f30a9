// sdl_keys.h: from SDL's keys to what Win32 reports for them. Pure functions,
// testable without a display (tests/sdl_keys_test.cpp).
#ifndef PYRAMID_HOST_SDL_KEYS_H
#define PYRAMID_HOST_SDL_KEYS_H

#include <SDL_keyboard.h>
#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include "native.h"

namespace host::sdl {

// The virtual-key code, set-1 scan code and extended flag Win32 gives the key
// at this position on a US keyboard (repeat and character left 0). The
// modifiers report the generic VK_SHIFT, VK_CONTROL and VK_MENU, as WM_KEYDOWN
// does; right Ctrl and right Alt are extended, right Shift is not. Keypad
// keys report their NumLock-on codes (VK_NUMPAD0..). A key Win32 has no code
// for gives vk 0, scan code 0.
native::KeyInfo KeyFromScancode(SDL_Scancode scancode);

// The character a key types (what WM_CHAR carries), from SDL's keycode and
// the modifiers: printable ASCII as the layout gives it unshifted, letters in
// upper case when Shift XOR CapsLock; Escape 0x1B, Return and keypad Enter
// 0x0D, Backspace 0x08, Tab 0x09; keypad operators, and keypad digits and
// point with NumLock on. 0 for every other key. (Shifted digits and
// punctuation give their unshifted character: SDL's keycode does not say
// what the layout's Shift makes of them.)
char CharacterFromKey(SDL_Keycode sym, Uint16 mod);

}  // namespace host::sdl

#endif  // PYRAMID_HOST_SDL_KEYS_H
