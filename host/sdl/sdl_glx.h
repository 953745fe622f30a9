// sdl_glx.h: the X server's GLX framebuffer configurations, read over the
// GLX protocol, for the pixel formats the host offers on X11.
// SDL 2.26 cannot list them, and left to itself it takes GLX's first match,
// which sorts deeper depth buffers first. So the host lists the configs,
// chooses one as ChoosePixelFormat does, and hands SDL its visual.
// Reading them loads no GL driver: one request, on the connection given.
#ifndef PYRAMID_HOST_SDL_GLX_H
#define PYRAMID_HOST_SDL_GLX_H

#include <vector>

struct xcb_connection_t;

namespace host::sdl {

// One GLX configuration that can draw to a window of the screen's own depth
// through a TrueColor visual.
struct GlxConfig {
    int red = 0, green = 0, blue = 0, alpha = 0;
    int depth = 0, stencil = 0;
    bool doubleBuffer = false;
    unsigned long visualId = 0;
};

// The configurations of the default screen of the X server DISPLAY names,
// in the server's order, one for each set of sizes. Left out: configs with
// no visual, of another visual class or depth than the root's, with a
// caveat (slow or non-conformant), multisampled, stereo, or with
// accumulation or auxiliary buffers. Asked on `connection` (the screen is
// DISPLAY's), or on a connection of its own when it is null. Empty when the
// server cannot be reached or has no GLX.
std::vector<GlxConfig> GlxWindowConfigs(xcb_connection_t *connection);

// GLX's major opcode on `connection` (xcb asks the server once, and keeps
// the answer); 0 without a connection or where the server has no GLX.
int GlxMajorOpcode(xcb_connection_t *connection);

}  // namespace host::sdl

#endif  // PYRAMID_HOST_SDL_GLX_H
