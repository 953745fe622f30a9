// sdl_gl.cpp: pixel formats, OpenGL contexts and swapping.
//
// On X11 the formats are the server's GLX configs (sdl_glx.h), each named by
// its visual. The window is made with the chosen one's visual, and the
// context from that visual, so the context has the buffers the format
// describes. Elsewhere (Wayland's EGL) the formats are a fixed list, and
// SDL's EGL choice takes the config closest to the sizes asked.
//
// A context refused on X11 while LIBGL_ALWAYS_INDIRECT asks for indirect
// GLX is said once on standard error: X servers of today offer none unless
// started with +iglx, and the variable is the cure.
#include <cstdio>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "sdl_glx.h"
#include "sdl_internal.h"
#include "sdl_wayland.h"
#include "sdl_x11.h"
#include "sdl_x11_causes.h"

namespace host::sdl {
namespace {

std::map<std::uint32_t, SDL_GLContext> g_contexts;
std::uint32_t g_nextContextId = 1;
// (window, context) pairs on which the swap interval is already 0. GLX keeps
// the interval per drawable (EXT_swap_control) or per context
// (MESA_swap_control), so each new pairing sets it once.
std::set<std::pair<std::uint32_t, std::uint32_t>> g_intervalSet;

std::vector<native::PixelFormat> g_formats;
int g_formatsDepth = -1;

void SetNoSwapInterval(std::uint32_t windowId, std::uint32_t contextId) {
    if (g_intervalSet.insert({windowId, contextId}).second) {
        // No frame limiter from the driver: the program draws as fast as the
        // machine allows. A driver that refuses keeps its own setting.
        SDL_GL_SetSwapInterval(0);
    }
}

void MakeCurrentOrRelease(SDL_Window *window, SDL_GLContext context) {
    SDL_GL_MakeCurrent(context ? window : nullptr, context);
}

// After a context was refused: says once why, where the cause is known.
void SayWhyContextRefused() {
    static bool said = false;
    const char *indirect = SDL_getenv("LIBGL_ALWAYS_INDIRECT");
    if (said || !OnX11() || !IndirectGlxAsked(indirect)) {
        return;
    }
    said = true;
    const char *display = SDL_getenv("DISPLAY");
    std::fprintf(stderr, "pyramid: %s\n",
                 IndirectGlxText(display ? display : "", indirect).c_str());
}

}  // namespace

void SetGLAttributes(const native::PixelFormat &format) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, format.redBits);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, format.greenBits);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, format.blueBits);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, format.alphaBits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, format.depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, format.stencilBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, format.doubleBuffer ? 1 : 0);
    if (format.nativeId != 0) {
        // SDL makes the X window with this visual. With no profile and no
        // version asked it makes the context from the window's visual
        // (glXCreateContext), which is the format's config; with a profile
        // it would take glXChooseFBConfig's first, of the deepest depth
        // buffer. Mesa's such context is its newest compatibility one.
        char visual[32];
        SDL_snprintf(visual, sizeof visual, "0x%lx", format.nativeId);
        SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, visual);
        return;
    }
    SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, "");
    // Compatibility profile and no version asked: the driver's newest
    // compatibility context, in which every OpenGL 1.1 call works.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}

void ForgetWindowGL(std::uint32_t windowId) {
    for (auto it = g_intervalSet.begin(); it != g_intervalSet.end();) {
        it = it->first == windowId ? g_intervalSet.erase(it) : std::next(it);
    }
}

void DeleteAllGLContexts() {
    if (SDL_GL_GetCurrentContext()) {
        SDL_GL_MakeCurrent(nullptr, nullptr);
    }
    for (auto &entry : g_contexts) {
        SDL_GL_DeleteContext(entry.second);
    }
    g_contexts.clear();
    g_intervalSet.clear();
}

}  // namespace host::sdl

namespace host::native {

using host::sdl::NativeWindow;
using host::sdl::NativeWindowById;

namespace {

// The fixed list, where the formats cannot be read: what Mesa always has on
// a TrueColor visual of the display's depth. Colour as the display (5/5/5 on
// 15 bits, 5/6/5 on 16, 8/8/8 on 24, 10/10/10 on 30); depth 0, 16 or 24
// bits, 8 stencil bits with 24 depth; double and single buffered; all
// drawing to a window with OpenGL. Depths other than 15, 16, 24 and 30
// (8-bit PseudoColor) get no format.
void AddFixedFormats(int depth, std::vector<PixelFormat> &formats) {
    int red = 0, green = 0, blue = 0;
    if (depth == 30) {
        red = green = blue = 10;
    } else if (depth == 24) {
        red = green = blue = 8;
    } else if (depth == 16) {
        red = 5, green = 6, blue = 5;
    } else if (depth == 15) {
        red = green = blue = 5;
    } else {
        return;
    }
    const std::pair<int, int> depthStencil[] = {{24, 8}, {24, 0}, {16, 0}, {0, 0}};
    for (bool doubleBuffer : {true, false}) {
        for (const auto &[depthBits, stencilBits] : depthStencil) {
            PixelFormat format;
            format.doubleBuffer = doubleBuffer;
            format.redBits = red;
            format.greenBits = green;
            format.blueBits = blue;
            format.alphaBits = 0;
            format.colorBits = red + green + blue;
            format.depthBits = depthBits;
            format.stencilBits = stencilBits;
            formats.push_back(format);
        }
    }
}

}  // namespace

// On X11 the server's GLX configs that draw to a window (sdl_glx.h); when
// there are none to read (no GLX, an unreadable reply), the fixed list, and
// SDL chooses by the sizes. A format the display cannot give after all makes
// CreateNativeWindow fail, which is SetPixelFormat failing.
const std::vector<PixelFormat> &PixelFormats() {
    const DisplayInfo &display = QueryDisplay();
    const int depth = display.present ? display.depth : 0;
    if (depth == host::sdl::g_formatsDepth) {
        return host::sdl::g_formats;
    }
    auto &formats = host::sdl::g_formats;
    formats.clear();
    host::sdl::g_formatsDepth = depth;
    if (depth == 0) {
        return formats;
    }
    if (host::sdl::OnX11()) {
        for (const host::sdl::GlxConfig &config :
             host::sdl::GlxWindowConfigs(host::sdl::HeldX11Connection())) {
            PixelFormat format;
            format.doubleBuffer = config.doubleBuffer;
            format.redBits = config.red;
            format.greenBits = config.green;
            format.blueBits = config.blue;
            format.alphaBits = config.alpha;
            format.colorBits = config.red + config.green + config.blue;
            format.depthBits = config.depth;
            format.stencilBits = config.stencil;
            format.nativeId = config.visualId;
            formats.push_back(format);
        }
    }
    if (formats.empty()) {
        AddFixedFormats(depth, formats);
    }
    return formats;
}

std::uint32_t CreateGLContext(std::uint32_t windowId) {
    NativeWindow *window = NativeWindowById(windowId);
    if (!window || !window->gl) {
        return 0;
    }
    // SDL_GL_CreateContext makes the new context current; wglCreateContext
    // does not, so whatever was current (or nothing) is put back after.
    SDL_Window *previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
    host::sdl::SetGLAttributes(window->format);
    // GLX may refuse the context with an X error (BadValue when the driver
    // cannot load, say) that only a round trip brings back.
    const unsigned long errorsBefore = host::sdl::X11ErrorCount();
    SDL_GLContext context = SDL_GL_CreateContext(window->window);
    host::sdl::SyncX11();
    if (context && host::sdl::X11ErrorCount() != errorsBefore) {
        SDL_GL_DeleteContext(context);
        context = nullptr;
    }
    if (!context) {
        host::sdl::SayWhyContextRefused();
        host::sdl::MakeCurrentOrRelease(previousWindow, previousContext);
        return 0;
    }
    const std::uint32_t id = host::sdl::g_nextContextId++;
    if (host::sdl::g_nextContextId == 0) {
        host::sdl::g_nextContextId = 1;
    }
    host::sdl::g_contexts[id] = context;
    host::sdl::SetNoSwapInterval(windowId, id);  // it is current on the window now
    host::sdl::MakeCurrentOrRelease(previousWindow, previousContext);
    return id;
}

bool MakeGLCurrent(std::uint32_t windowId, std::uint32_t contextId) {
    if (contextId == 0) {
        // Release; with nothing current there is nothing to do (and before
        // SDL_Init SDL would call it an error).
        return !SDL_GL_GetCurrentContext() || SDL_GL_MakeCurrent(nullptr, nullptr) == 0;
    }
    NativeWindow *window = NativeWindowById(windowId);
    auto it = host::sdl::g_contexts.find(contextId);
    if (!window || !window->gl || it == host::sdl::g_contexts.end()) {
        return false;
    }
    if (SDL_GL_MakeCurrent(window->window, it->second) != 0) {
        return false;
    }
    host::sdl::SetNoSwapInterval(windowId, contextId);
    return true;
}

void DeleteGLContext(std::uint32_t contextId) {
    auto it = host::sdl::g_contexts.find(contextId);
    if (it == host::sdl::g_contexts.end()) {
        return;
    }
    // SDL releases it first when it is current.
    SDL_GL_DeleteContext(it->second);
    host::sdl::g_contexts.erase(it);
    auto &pairs = host::sdl::g_intervalSet;
    for (auto pair = pairs.begin(); pair != pairs.end();) {
        pair = pair->second == contextId ? pairs.erase(pair) : std::next(pair);
    }
}

bool SwapGLBuffers(std::uint32_t windowId) {
    NativeWindow *window = NativeWindowById(windowId);
    // SDL swaps only the window whose context is current (it refuses others).
    if (!window || !window->gl || SDL_GL_GetCurrentWindow() != window->window ||
        !SDL_GL_GetCurrentContext()) {
        return false;
    }
    SDL_GL_SwapWindow(window->window);
    host::sdl::FramePresented(windowId, SDL_GetTicks());
    return true;
}

}  // namespace host::native
