// sdl_x11.cpp: the X11 calls SDL has no API for.
//
// WM_CLASS: SDL 2.26 gives every window the same WM_CLASS, from the
// SDL_VIDEO_X11_WMCLASS environment variable or else the executable's name
// (SDL_HINT_APP_NAME is not used for it); a Win32 program names a class per
// window, so we set it ourselves on each window right after creation, while
// it is still unmapped.
//
// The root depth: SDL names a desktop pixel format only for the depths it
// knows (15, 16, 24, 32 bits per pixel); for a 30-bit one it says
// SDL_PIXELFORMAT_UNKNOWN, so the depth is asked of the server.
#include "sdl_x11.h"

#include <SDL_syswm.h>
#include <X11/Xutil.h>

#include <vector>

namespace host::sdl {

bool SetX11ClassHint(SDL_Window *window, const std::string &className) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 ||
        !info.info.x11.display) {
        return false;
    }
    std::vector<char> name(className.begin(), className.end());
    name.push_back('\0');
    XClassHint hint;
    hint.res_name = name.data();
    hint.res_class = name.data();
    XSetClassHint(info.info.x11.display, info.info.x11.window, &hint);
    XFlush(info.info.x11.display);
    return true;
#else
    (void)window;
    (void)className;
    return false;
#endif
}

int X11RootDepth() {
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return 0;
    }
    const int depth = DefaultDepth(display, DefaultScreen(display));
    XCloseDisplay(display);
    return depth;
}

}  // namespace host::sdl
