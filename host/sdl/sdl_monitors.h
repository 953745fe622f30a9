// sdl_monitors.h: the Win32 screen on a native screen of several monitors.
// Pure functions, testable without a display (tests/sdl_monitors_test.cpp).
//
// Win32 screen coordinates are the primary monitor's: its top-left corner is
// (0,0). An X root's (0,0) is the top-left corner of the whole screen, which
// may lie on another monitor, or on none. So the host moves every screen
// position it passes between the Win32 layer and SDL by the primary's offset.
// Reading the monitors is sdl_x11.cpp's (X11Monitors); using the offset is
// sdl_display.cpp's, sdl_window.cpp's and sdl_events.cpp's.
#ifndef PYRAMID_HOST_SDL_MONITORS_H
#define PYRAMID_HOST_SDL_MONITORS_H

#include <vector>

namespace host::sdl {

// A lit monitor: its rectangle on the native screen, and whether the
// display server marks it primary (RandR's primary output).
struct Monitor {
    int x = 0, y = 0;
    int width = 0, height = 0;
    bool primary = false;
};

struct ScreenPoint {
    int x = 0, y = 0;
};

struct ModeSize {
    int width = 0, height = 0;
};

// Which of `monitors` is Win32's primary: the one marked primary; where none
// is marked, the one at the native screen's origin; else the first. -1 for
// an empty list.
int PrimaryMonitor(const std::vector<Monitor> &monitors);

// The native position of the Win32 screen's (0,0): the primary's top-left
// corner, or (0,0) with no monitor listed (Wayland, or RandR unreadable).
ScreenPoint PrimaryOrigin(const std::vector<Monitor> &monitors);

// The one translation between the two coordinate systems, `origin` being
// PrimaryOrigin's. Each undoes the other.
ScreenPoint Win32ToNative(ScreenPoint win32, ScreenPoint origin);
ScreenPoint NativeToWin32(ScreenPoint native, ScreenPoint origin);

}  // namespace host::sdl

#endif  // PYRAMID_HOST_SDL_MONITORS_H
