// sdl_x11.h: the X11 calls SDL has no API for. Kept apart because the Xlib
// headers define None, Bool, Status... which clash with native.h.
#ifndef PYRAMID_HOST_SDL_X11_H
#define PYRAMID_HOST_SDL_X11_H

#include <SDL.h>

#include <string>

namespace host::sdl {

// Sets WM_CLASS (res_name and res_class both className) on the window when it
// is an X11 window; does nothing elsewhere. Call before the window is mapped:
// window managers read WM_CLASS when the window is first shown. Returns true
// when it was set.
bool SetX11ClassHint(SDL_Window *window, const std::string &className);

// The colour depth of the default screen's root window on the X server that
// DISPLAY names (30 on a deep-colour desktop, whose pixel format SDL reports
// as unknown); 0 when it cannot be read.
int X11RootDepth();

}  // namespace host::sdl

#endif  // PYRAMID_HOST_SDL_X11_H
