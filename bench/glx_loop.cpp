// glx_loop.cpp: the pyramid scene drawn by plain Xlib and GLX, a peer of
// build/pyramid in the benchmark: the least a program can do on X11.
// It chooses the config closest to the request itself (GLX's own order puts
// deeper depth buffers first), makes a window of its visual, and a context
// of the config. Each pass handles the pending X events, draws and swaps.
// Escape or the window manager's close ends it. Options: peer.h; no
// --fullscreen (it would need a mode switch of its own).
// Our windows.h first: OpenGL's headers keep the APIENTRY it defines.
#include <windows.h>

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <climits>

#include "bench/peer.h"
#include "scene/scene.h"

namespace {

// The config with exactly 8/8/8 colour and the smallest depth buffer of at
// least 16 bits; null when there is none.
GLXFBConfig ClosestConfig(Display *display) {
    const int attributes[] = {GLX_X_RENDERABLE,
                              True,
                              GLX_DRAWABLE_TYPE,
                              GLX_WINDOW_BIT,
                              GLX_RENDER_TYPE,
                              GLX_RGBA_BIT,
                              GLX_X_VISUAL_TYPE,
                              GLX_TRUE_COLOR,
                              GLX_RED_SIZE,
                              8,
                              GLX_GREEN_SIZE,
                              8,
                              GLX_BLUE_SIZE,
                              8,
                              GLX_DEPTH_SIZE,
                              16,
                              GLX_DOUBLEBUFFER,
                              True,
                              None};
    int count = 0;
    GLXFBConfig *configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
    GLXFBConfig best = nullptr;
    int bestCost = INT_MAX;
    for (int i = 0; i < count; ++i) {
        int red, green, blue, alpha, depth, stencil, samples;
        glXGetFBConfigAttrib(display, configs[i], GLX_RED_SIZE, &red);
        glXGetFBConfigAttrib(display, configs[i], GLX_GREEN_SIZE, &green);
        glXGetFBConfigAttrib(display, configs[i], GLX_BLUE_SIZE, &blue);
        glXGetFBConfigAttrib(display, configs[i], GLX_ALPHA_SIZE, &alpha);
        glXGetFBConfigAttrib(display, configs[i], GLX_DEPTH_SIZE, &depth);
        glXGetFBConfigAttrib(display, configs[i], GLX_STENCIL_SIZE, &stencil);
        glXGetFBConfigAttrib(display, configs[i], GLX_SAMPLES, &samples);
        const int cost =
            (red - 8) + (green - 8) + (blue - 8) + alpha + (depth - 16) + stencil + 1000 * samples;
        if (cost < bestCost) {
            best = configs[i];
            bestCost = cost;
        }
    }
    if (configs != nullptr) {
        XFree(configs);
    }
    return best;
}

}  // namespace

int main(int argc, char **argv) {
    bench::PeerOptions options;
    options.title = "pyramid glx loop";
    if (!bench::ParsePeerOptions(argc, argv, &options) || options.fullscreen) {
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    GLXFBConfig config = ClosestConfig(display);
    XVisualInfo *visual = config ? glXGetVisualFromFBConfig(display, config) : nullptr;
    if (visual == nullptr) {
        std::fprintf(stderr, "no GLX config with 8/8/8 colour and a depth buffer\n");
        XCloseDisplay(display);
        return 1;
    }
    const Window root = RootWindow(display, visual->screen);
    XSetWindowAttributes attributes = {};
    attributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    attributes.event_mask = KeyPressMask | StructureNotifyMask;
    const Window window =
        XCreateWindow(display, root, 0, 0, options.width, options.height, 0, visual->depth,
                      InputOutput, visual->visual, CWColormap | CWEventMask, &attributes);
    XStoreName(display, window, options.title);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XMapWindow(display, window);
    GLXContext context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
    glXMakeContextCurrent(display, window, window, context);
    using SwapInterval = void (*)(Display *, GLXDrawable, int);
    if (auto swapInterval = reinterpret_cast<SwapInterval>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte *>("glXSwapIntervalEXT")))) {
        swapInterval(display, window, 0);
    }
    ResizeScene(options.width, options.height);
    SetupSceneState();

    unsigned long long frames = 0;
    bool done = false;
    while (!done) {
        while (!done && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ConfigureNotify) {
                ResizeScene(event.xconfigure.width, event.xconfigure.height);
            } else if (event.type == KeyPress) {
                done = XLookupKeysym(&event.xkey, 0) == XK_Escape;
            } else if (event.type == ClientMessage) {
                done = static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow;
            }
        }
        if (done) {
            break;
        }
        DrawSceneFrame();
        glXSwapBuffers(display, window);
        ++frames;
    }
    glXMakeContextCurrent(display, None, None, nullptr);
    glXDestroyContext(display, context);
    XDestroyWindow(display, window);
    XFree(visual);
    XCloseDisplay(display);
    bench::WriteFrames(options, frames);
    return 0;
}
