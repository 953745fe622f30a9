// sdl_x11.cpp: the X11 calls SDL has no API for.
//
// WM_CLASS: SDL 2.26 gives every window the same WM_CLASS. It takes it from
// the SDL_VIDEO_X11_WMCLASS environment variable, or else from the
// executable's name (SDL_HINT_APP_NAME is not used for it). A Win32 program
// names a class per window. So we set it ourselves on each window right
// after creation, while it is still unmapped.
//
// X errors: Xlib's default handler, and SDL's own in front of it, end the
// process on any error, such as GLX refusing a context or a window that
// another client destroyed. A Win32 call fails instead, and a window that is
// gone is closed through the program's own shutdown. SDL may still take
// such a window for mapped, and wait for it to be unmapped; the host gives
// it the event it waits for (ExpectX11UnmapOfDestroyed). A lost server still
// ends the process, in one line of ours. A refusal in a harmless race
// (sdl_x11_causes.h: SetInputFocus on a window not yet viewable, as under
// xpra) is neither counted nor said.
//
// Fullscreen state: the host switches the mode itself on X11 (sdl_randr.h),
// so it also marks the window fullscreen itself: by the EWMH's message to a
// window manager that keeps the state of a mapped window, else on the window
// (_NET_WM_STATE). Whether a window manager runs also decides where a framed
// window is placed (sdl_window.cpp).
//
// The root depth: SDL names a desktop pixel format only for the depths it
// knows (15, 16, 24, 32 bits per pixel). For a 30-bit one it says
// SDL_PIXELFORMAT_UNKNOWN, so the depth is asked of the server.
#include "sdl_x11.h"
#include "sdl_glx.h"
#include "sdl_internal.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "sdl_x11_causes.h"

namespace host::sdl {
namespace {

unsigned long g_xErrors = 0;
// SDL's connection, seen through each window as it is made (SetX11ClassHint).
Display *g_display = nullptr;
// GLX's major opcode, 0 where the server has none; read beforehand on the
// held connection, since an error handler may make no request, and SDL
// makes its first context before any window of ours exists.
int g_glxOpcode = 0;

int CountXError(Display *display, XErrorEvent *error) {
    if (HarmlessXRefusal(error->request_code, error->error_code)) {
        return 0;  // neither a failure of a call of ours nor worth a line
    }
    ++g_xErrors;
    if (IndirectGlxRefusal(IndirectGlxAsked(std::getenv("LIBGL_ALWAYS_INDIRECT")),
                           error->request_code, error->minor_code, g_glxOpcode)) {
        return 0;  // counted; sdl_gl.cpp says why
    }
    static std::set<std::pair<int, int>> said;
    if (said.insert({error->error_code, error->request_code}).second) {
        char text[128] = "";
        XGetErrorText(display, error->error_code, text, sizeof text);
        std::fprintf(stderr,
                     "pyramid: the X server refused a request (%s, major opcode %d, minor %d)\n",
                     text, error->request_code, error->minor_code);
    }
    return 0;
}

bool WindowInfo(SDL_Window *window, SDL_SysWMinfo *info) {
    SDL_VERSION(&info->version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, info) ||
        info->subsystem != SDL_SYSWM_X11 || info->info.x11.display == nullptr) {
        return false;
    }
    g_display = info->info.x11.display;
    return true;
}

// The server gone, nothing can be shown or closed any more. The process ends
// with 1, as Xlib's own handler ends it, but says so in one line that names
// the display; Xlib's words take one line or two, as the read failed.
// A switched mode is the guardian's to give back.
int EndOnLostServer(Display *display) {
    std::fprintf(stderr, "pyramid: lost the connection to the X server at DISPLAY=%s\n",
                 DisplayString(display));
    std::fflush(stderr);
    _exit(1);
}

}  // namespace

void InstallX11ErrorHandler() {
    g_glxOpcode = GlxMajorOpcode(HeldX11Connection());
    XSetErrorHandler(CountXError);
    XSetIOErrorHandler(EndOnLostServer);
}

unsigned long X11ErrorCount() { return g_xErrors; }

void SyncX11() {
    if (g_display != nullptr) {
        XSync(g_display, False);
    }
}

void FinishX11() {
    SyncX11();
    g_display = nullptr;
}

bool IsX11DestroyOf(const SDL_Event &event, SDL_Window *window) {
    if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
        event.syswm.msg->subsystem != SDL_SYSWM_X11) {
        return false;
    }
    const XEvent &x = event.syswm.msg->msg.x11.event;
    SDL_SysWMinfo info;
    return x.type == DestroyNotify && WindowInfo(window, &info) &&
           x.xdestroywindow.window == info.info.x11.window;
}

bool SetX11ClassHint(SDL_Window *window, const std::string &className) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    if (!WindowInfo(window, &info)) {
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

namespace {

// The single window a 32-bit window property names, or None.
::Window WindowProperty(Display *display, ::Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    ::Window named = None;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && format == 32 && count == 1) {
        named = static_cast<::Window>(reinterpret_cast<unsigned long *>(data)[0]);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return named;
}

}  // namespace

bool X11WindowManagerRunning(SDL_Window *window) {
    SDL_SysWMinfo info;
    if (!WindowInfo(window, &info)) {
        return false;
    }
    Display *display = info.info.x11.display;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const ::Window named = WindowProperty(display, DefaultRootWindow(display), check);
    // A window manager that has gone leaves the root's property behind; the
    // window it named goes with it (an error, counted, and None).
    return named != None && WindowProperty(display, named, check) == named;
}

void MarkX11Fullscreen(SDL_Window *window, bool fullscreen) {
    SDL_SysWMinfo info;
    if (!WindowInfo(window, &info)) {
        return;
    }
    Display *display = info.info.x11.display;
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    Atom value = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    const bool mapped = (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0;
    if (mapped && X11WindowManagerRunning(window)) {
        // The EWMH's request: the manager keeps the state of a mapped window.
        XEvent request = {};
        request.xclient.type = ClientMessage;
        request.xclient.window = info.info.x11.window;
        request.xclient.message_type = state;
        request.xclient.format = 32;
        request.xclient.data.l[0] = fullscreen ? 1 : 0;  // _NET_WM_STATE_ADD, _REMOVE
        request.xclient.data.l[1] = static_cast<long>(value);
        request.xclient.data.l[3] = 1;  // from an application
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &request);
    } else if (fullscreen) {
        XChangeProperty(display, info.info.x11.window, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&value), 1);
    } else {
        XDeleteProperty(display, info.info.x11.window, state);
    }
    XFlush(display);
}

void ExpectX11UnmapOfDestroyed(SDL_Window *window) {
    SDL_SysWMinfo info;
    if (!WindowInfo(window, &info)) {
        return;
    }
    XEvent unmap = {};
    unmap.xunmap.type = UnmapNotify;
    unmap.xunmap.send_event = True;
    unmap.xunmap.display = info.info.x11.display;
    unmap.xunmap.event = info.info.x11.window;
    unmap.xunmap.window = info.info.x11.window;
    XPutBackEvent(info.info.x11.display, &unmap);
}

unsigned long X11WindowId(SDL_Window *window) {
    SDL_SysWMinfo info;
    return WindowInfo(window, &info) ? info.info.x11.window : 0;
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
