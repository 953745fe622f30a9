// sdl_gl_driver.cpp: the X server's GL driver loaded while the start-up
// question is up.
//
// Loading the driver (Mesa's, with LLVM for llvmpipe) is most of the time
// between the answer and the first frame. The question comes before any
// window, and its box is another process's: while it is up, this one only
// waits. So the host opens a connection of its own then, and asks GLX for
// the screen's extensions on it, which makes GLX load the screen's driver.
// The connection is kept until the program ends: while it is open the
// driver stays loaded, and SDL's context finds it there. The host's own
// reads of the display (its monitors, sdl_randr.cpp) use it too, in place of
// a connection of their own.
// It touches nothing of SDL's, and says nothing: what fails here fails
// again where the window's context is made, and is said there.
#include "sdl_internal.h"
#include "sdl_x11.h"

// After our headers: Xlib's macros (None, Status) would rename their words.
#include <GL/glx.h>
#include <X11/Xlib.h>

namespace host::sdl {
namespace {

bool g_tried = false;
Display *g_display = nullptr;

}  // namespace

void PreloadGLDriver() {
    if (g_tried) {
        return;
    }
    g_tried = true;
    if (ChosenDisplay().driver != "x11" || !NoDisplayReason().empty()) {
        return;
    }
    // The program's own handlers, which Query installs in any case: an
    // error is counted, a lost server ends the program with its line.
    InstallX11ErrorHandler();
    g_display = XOpenDisplay(nullptr);
    if (g_display != nullptr) {
        glXQueryExtensionsString(g_display, DefaultScreen(g_display));
    }
}

Display *GLDriverConnection() { return g_display; }

void ReleaseGLDriver() {
    if (g_display != nullptr) {
        XCloseDisplay(g_display);
        g_display = nullptr;
    }
}

}  // namespace host::sdl
