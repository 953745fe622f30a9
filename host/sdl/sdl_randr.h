// sdl_randr.h: the X server's monitors and the primary's mode, by RandR:
//   - the lit monitors, RandR's primary marked (sdl_monitors.h chooses);
//   - the primary monitor's mode switched, and given back.
// SDL's own switch is not used on X11. It sets the whole screen to the
// mode's size, which fails beside a second monitor. Its restore then shrinks
// the screen under a primary that is not at the origin, and the primary's
// mode no longer fits (BadValue). Here only the primary's CRTC changes; the
// screen shrinks only to what the lit monitors still cover.
// What a killed program leaves switched is the guardian's (sdl_guardian.h).
// Kept apart from native.h, as sdl_x11.h is; Xlib stays inside the .cpp.
#ifndef PYRAMID_HOST_SDL_RANDR_H
#define PYRAMID_HOST_SDL_RANDR_H

#include <SDL.h>

#include <vector>

#include "sdl_monitors.h"

namespace host::sdl {

// On the X server that DISPLAY names: the lit monitors, one per output that
// shows a mode, in RandR's order of outputs, RandR's primary marked; and the
// sizes of the modes the primary (PrimaryMonitor's choice) offers, each once,
// in RandR's order. Both empty when they cannot be read (no server, no
// RandR).
void ReadX11Monitors(std::vector<Monitor> *monitors, std::vector<ModeSize> *primaryModes);

// Switches the primary monitor (PrimaryMonitor's choice) to a mode of exactly
// width x height, through the X11 window's connection. The other monitors
// keep their modes and places. A primary that shows such a mode already is
// left as it is, and so is a screen without RandR of that size. False,
// nothing changed, when the primary has no such mode or the server refuses.
bool SwitchX11PrimaryMode(SDL_Window *window, int width, int height);

// Gives the primary the mode it had before SwitchX11PrimaryMode, at once.
// Only where it still shows the mode set: a monitor switched off meanwhile
// stays off, and a mode another program set since stays. Nothing when
// nothing is switched.
void RestoreX11PrimaryMode();

}  // namespace host::sdl

#endif  // PYRAMID_HOST_SDL_RANDR_H
