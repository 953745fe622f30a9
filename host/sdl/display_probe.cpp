// display_probe.cpp: build/display_probe, which says whether the program
// would find a display. It decides exactly as the SDL backend decides
// (sdl_reach.cpp): the X server's full connection, the Wayland compositor's
// globals and seat. It opens no window and does not start SDL.
//
// scripts/run asks it before it starts the program on "your display".
// A DISPLAY or WAYLAND_DISPLAY left behind by a session that has gone then
// sends the program to the virtual X server, as no display does.
// A shell could ask other tools (xdpyinfo, a socket client), but they may not
// be installed yet, and none of them would ask the compositor for its seat.
// It is not installed with the program.
//
// Exit status and output:
//   0  a display answers; prints "wayland" or "x11", or nothing where
//      SDL_VIDEODRIVER names another of SDL's drivers (SDL then opens it)
//   1  no display answers; prints why
#include <cstdio>

#include "sdl_internal.h"

int main() {
    const host::sdl::DisplayChoice &choice = host::sdl::ChosenDisplay();
    if (!choice.reason.empty()) {
        std::printf("%s\n", choice.reason.c_str());
        return 1;
    }
    if (!choice.driver.empty()) {
        std::printf("%s\n", choice.driver.c_str());
    }
    return 0;
}
