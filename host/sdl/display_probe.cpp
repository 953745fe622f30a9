// display_probe.cpp: build/display_probe, which says whether the program
// would find a display, decided exactly as the SDL backend decides it
// (sdl_reach.cpp: the X server's full connection, the Wayland compositor's
// globals and seat), without opening a window or starting SDL.
//
// scripts/run asks it before starting the program on "your display", so that
// a DISPLAY or WAYLAND_DISPLAY left behind by a session that has gone sends
// the program to the virtual X server, as no display does; the tools a shell
// could ask (xdpyinfo, a socket client) may not be installed yet, and none of
// them would ask the compositor for its seat. It is not installed with the
// program.
//
// Exit 0, printing "wayland" or "x11" (nothing where SDL_VIDEODRIVER names
// another of SDL's drivers, which SDL then opens itself), when a display
// answers; exit 1, printing why none does, when none answers.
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
