// sdl_icon.h: the stock application icon (what IDI_WINLOGO stands for here).
#ifndef PYRAMID_HOST_SDL_ICON_H
#define PYRAMID_HOST_SDL_ICON_H

#include <SDL.h>

namespace host::sdl {

// A 32x32 RGBA surface with our own drawing of a little lit pyramid on a
// transparent background. The caller frees it (SDL_FreeSurface). Null when
// SDL cannot allocate it.
SDL_Surface *CreateAppIcon();

}  // namespace host::sdl

#endif  // PYRAMID_HOST_SDL_ICON_H
