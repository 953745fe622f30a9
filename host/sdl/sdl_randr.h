// sdl_randr.h: the X server's monitors and the primary's mode, by RandR:
//   - the lit monitors, RandR's primary marked (sdl_monitors.h chooses);
//   - the primary monitor's mode switched, and given back.
// SDL's own switch is not used on X11. It sets the whole screen to the
// mode's size, which fails beside a second monitor. Its restore then shrinks
// the screen under a primary that is not at the origin, and the primary's
// mode no longer fits (BadValue). Here only the primary's CRTC changes; the
// screen shrinks only to what the lit monitors still cover.
// The give-back changes only what the switch changed. Whatever the user did
// to the monitors meanwhile stays: another monitor moved, switched off or
// set to another mode, the primary moved, or the primary set to a mode of
// the user's own. The screen is then sized to what the lit monitors cover.
// What a killed program leaves switched is the guardian's (sdl_guardian.h),
// which gives it back the same way (GiveBackCrtcMode).
// Kept apart from native.h, as sdl_x11.h is; Xlib stays inside the .cpp.
#ifndef PYRAMID_HOST_SDL_RANDR_H
#define PYRAMID_HOST_SDL_RANDR_H

#include <SDL.h>

#include <vector>

#include "sdl_monitors.h"

struct _XDisplay;

namespace host::sdl {

// On the X server that DISPLAY names: the lit monitors, one per output that
// shows a mode, in RandR's order of outputs, RandR's primary marked; and the
// sizes of the modes the primary (PrimaryMonitor's choice) offers, each once,
// in RandR's order. Both empty when they cannot be read (no server, no
// RandR).
void ReadX11Monitors(std::vector<Monitor> *monitors, std::vector<ModeSize> *primaryModes);

// Told, before the primary is switched, which CRTC will show which mode
// (RandR ids); also for a primary that shows such a mode already, which the
// program then holds as if it had set it. The guardian is told so.
using ModeHeldCallback = void (*)(unsigned long crtc, unsigned long mode);

// Switches the primary monitor (PrimaryMonitor's choice) to a mode of exactly
// width x height, through the X11 window's connection. The other monitors
// keep their modes and places. A primary that shows such a mode already is
// left as it is, and so is a screen without RandR of that size. False,
// nothing changed, when the primary has no such mode or the server refuses.
bool SwitchX11PrimaryMode(SDL_Window *window, int width, int height, ModeHeldCallback held);

// Gives the primary the mode it had before SwitchX11PrimaryMode, at once, by
// GiveBackCrtcMode. Nothing when nothing is switched.
void RestoreX11PrimaryMode();

// Gives `crtc` the mode `desktop` where it still shows `held`, at the place,
// rotation and outputs it has now; no other CRTC changes. A CRTC switched
// off meanwhile stays off, and a mode the user set since stays. Where it gave
// the mode back, the screen is then sized to what the lit CRTCs cover, at
// the density given (millimetres per pixel). The caller grabs the server.
// True when the CRTC was given its mode back.
bool GiveBackCrtcMode(struct _XDisplay *display, unsigned long crtc, unsigned long held,
                      unsigned long desktop, double widthMMPerPixel, double heightMMPerPixel);

}  // namespace host::sdl

#endif  // PYRAMID_HOST_SDL_RANDR_H
