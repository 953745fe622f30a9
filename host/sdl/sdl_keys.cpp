// sdl_keys.cpp: SDL's keys as Win32 reports them, by the US keyboard table
// the backends share (win32/us_keyboard.h).
#include "sdl_keys.h"

#include <cstdint>

#include "win32/us_keyboard.h"

namespace host::sdl {

// SDL's scancodes are the USB HID keyboard usages the shared table is keyed by.
static_assert(SDL_SCANCODE_A == 4 && SDL_SCANCODE_ESCAPE == 41 && SDL_SCANCODE_KP_ENTER == 88 &&
              SDL_SCANCODE_RGUI == 231);

native::KeyInfo KeyFromScancode(SDL_Scancode scancode) {
    native::KeyInfo info;
    // A scancode the table does not list yields a null pointer, so info keeps its default values.
    if (const win32::UsKey *key = win32::UsKeyAtUsage(static_cast<std::uint16_t>(scancode))) {
        info.vk = key->vk;
        info.scanCode = key->scan;
        info.extended = key->extended;
    }
    return info;
}

char CharacterFromKey(SDL_Keycode sym, Uint16 mod) {
    // Letters go before the printable range below, which would return them in lower case whatever
    // the modifiers. Shift and Caps Lock cancel out: 'q' (113) with one of them gives 113 - 97 +
    // 65 = 81, 'Q'; with both it stays 'q'.
    if (sym >= 'a' && sym <= 'z') {
        const bool shift = (mod & KMOD_SHIFT) != 0;
        const bool caps = (mod & KMOD_CAPS) != 0;
        return static_cast<char>(shift != caps ? sym - 'a' + 'A' : sym);
    }
    // SDL's keycodes here equal ASCII. Keypad keycodes carry a high bit, so they pass on to the
    // switch.
    if (sym >= 0x20 && sym <= 0x7E) {
        return static_cast<char>(sym);
    }
    const bool numLock = (mod & KMOD_NUM) != 0;
    switch (sym) {
    case SDLK_ESCAPE:
        return 0x1B;
    case SDLK_RETURN:
        return 0x0D;
    case SDLK_KP_ENTER:
        return 0x0D;
    case SDLK_BACKSPACE:
        return 0x08;
    case SDLK_TAB:
        return 0x09;
    case SDLK_KP_DIVIDE:
        return '/';
    case SDLK_KP_MULTIPLY:
        return '*';
    case SDLK_KP_MINUS:
        return '-';
    case SDLK_KP_PLUS:
        return '+';
    default:
        break;
    }
    if (numLock) {
        // Keypad 1 to 9 have consecutive keycodes, so keypad 3 gives '1' + 2 = '3'. Zero comes
        // after 9, hence its own test.
        if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9) {
            return static_cast<char>('1' + (sym - SDLK_KP_1));
        }
        if (sym == SDLK_KP_0) {
            return '0';
        }
        if (sym == SDLK_KP_PERIOD) {
            return '.';
        }
    }
    return 0;
}

}  // namespace host::sdl
