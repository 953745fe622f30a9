// fake_gl.cpp: real OpenGL for the fake desktop, rendered offscreen by Mesa
// through EGL's surfaceless platform: one pbuffer per GL window at its client
// size, desktop-GL compatibility contexts, and presented frames read back for
// the tests.
//
// The EGL display is opened on first use and stays open across Reset, which
// only destroys surfaces and contexts; Shutdown closes it. Without a GPU
// (no /dev/dri) Mesa renders with llvmpipe; if the first initialisation fails
// anyway, it is retried once with LIBGL_ALWAYS_SOFTWARE=1.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "fake_control.h"
#include "fake_internal.h"
#include "native.h"

namespace host::fake {
namespace {

struct Surface {
    EGLConfig config = nullptr;
    EGLSurface surface = EGL_NO_SURFACE;
    int width = 1, height = 1;
};

struct Context {
    EGLContext context = EGL_NO_CONTEXT;
    EGLConfig config = nullptr;
};

struct GLState {
    std::map<std::uint32_t, Surface> surfaces;  // by window id
    std::map<std::uint32_t, Context> contexts;  // by our context id
    std::uint32_t nextContextId = 1;
    std::uint32_t currentWindow = 0;
    std::uint32_t currentContext = 0;
    int framesPresented = 0;
    int keepFrames = 0;
    std::vector<Frame> kept;  // oldest first
    std::function<void(int, const Frame &)> presentHook;
};

GLState &GL() {
    static GLState state;
    return state;
}

// The connection outlives Reset, so it is kept apart from GLState.
struct Connection {
    bool tried = false;
    EGLDisplay display = EGL_NO_DISPLAY;
};

Connection &Egl() {
    static Connection connection;
    return connection;
}

void Complain(const char *what) {
    std::fprintf(stderr, "fake: %s failed (EGL error 0x%04X)\n", what,
                 static_cast<unsigned>(eglGetError()));
}

EGLDisplay SurfacelessDisplay() {
    // Either entry point reaches the same Mesa platform; the EXT one is the
    // older and more widely offered.
    auto getExt = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getExt != nullptr) {
        EGLDisplay display = getExt(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display != EGL_NO_DISPLAY) return display;
    }
    auto get15 = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYPROC>(
        eglGetProcAddress("eglGetPlatformDisplay"));
    if (get15 != nullptr) {
        return get15(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    return EGL_NO_DISPLAY;
}

// The initialised display, or EGL_NO_DISPLAY (said once on stderr).
EGLDisplay Display() {
    Connection &egl = Egl();
    if (egl.tried) return egl.display;
    egl.tried = true;
    EGLDisplay display = SurfacelessDisplay();
    if (display == EGL_NO_DISPLAY) {
        Complain("eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA)");
        return EGL_NO_DISPLAY;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        // A GPU driver that cannot start (no render node, no permission)
        // leaves the software rasteriser, which Mesa only picks when told.
        if (std::getenv("LIBGL_ALWAYS_SOFTWARE") == nullptr) {
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        }
        if (!eglInitialize(display, &major, &minor)) {
            Complain("eglInitialize on the surfaceless platform");
            return EGL_NO_DISPLAY;
        }
    }
    egl.display = display;
    return display;
}

EGLConfig ChooseConfig(EGLDisplay display, const native::PixelFormat &format) {
    const EGLint attributes[] = {
        EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
        EGL_RED_SIZE, 8,
        EGL_GREEN_SIZE, 8,
        EGL_BLUE_SIZE, 8,
        EGL_ALPHA_SIZE, format.alphaBits > 0 ? 8 : 0,
        EGL_DEPTH_SIZE, format.depthBits,
        EGL_STENCIL_SIZE, format.stencilBits,
        EGL_NONE,
    };
    EGLConfig config = nullptr;
    EGLint found = 0;
    if (!eglChooseConfig(display, attributes, &config, 1, &found) || found < 1) {
        std::fprintf(stderr, "fake: no EGL config with %d depth and %d stencil bits\n",
                     format.depthBits, format.stencilBits);
        return nullptr;
    }
    return config;
}

// The side of the offscreen surface for a client area side: at least one
// pixel (a pbuffer cannot be empty) and at most kMaxSurfaceSide, so that a
// window resized to the largest size X11 carries (65535) does not make Mesa
// allocate, and the read-back copy, gigabytes. The window keeps the size it
// was given; only what is rendered and read back is clamped.
constexpr int kMaxSurfaceSide = 4096;
int SurfaceSide(int side) { return side < 1 ? 1 : side > kMaxSurfaceSide ? kMaxSurfaceSide : side; }

EGLSurface CreatePbuffer(EGLDisplay display, EGLConfig config, int width, int height) {
    const EGLint attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, attributes);
    if (surface == EGL_NO_SURFACE) Complain("eglCreatePbufferSurface");
    return surface;
}

void ReleaseCurrent() {
    GLState &gl = GL();
    if (gl.currentContext != 0 && Egl().display != EGL_NO_DISPLAY) {
        eglMakeCurrent(Egl().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    gl.currentWindow = 0;
    gl.currentContext = 0;
}

void DestroyAll() {
    GLState &gl = GL();
    ReleaseCurrent();
    EGLDisplay display = Egl().display;
    if (display != EGL_NO_DISPLAY) {
        for (auto &entry : gl.contexts) eglDestroyContext(display, entry.second.context);
        for (auto &entry : gl.surfaces) eglDestroySurface(display, entry.second.surface);
    }
    gl.contexts.clear();
    gl.surfaces.clear();
}

// Reads the surface the current context draws to, whatever the program left
// as read buffer and pack state.
Frame ReadBack(const Surface &surface) {
    Frame frame;
    frame.width = surface.width;
    frame.height = surface.height;
    frame.rgba.resize(static_cast<std::size_t>(frame.width) * frame.height * 4);
    GLint readBuffer = 0, drawBuffer = 0;
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_PACK_LSB_FIRST, GL_FALSE);
    // Only a single colour buffer can be read; anything else (GL_NONE,
    // GL_FRONT_AND_BACK) would leave an error for the program to find.
    bool single = drawBuffer == GL_BACK || drawBuffer == GL_FRONT ||
                  drawBuffer == GL_BACK_LEFT || drawBuffer == GL_FRONT_LEFT;
    if (single) glReadBuffer(static_cast<GLenum>(drawBuffer));
    glReadPixels(0, 0, frame.width, frame.height, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
    if (single) glReadBuffer(static_cast<GLenum>(readBuffer));
    glPopClientAttrib();
    return frame;
}

}  // namespace

void ResetGL() {
    DestroyAll();
    GL() = GLState{};
}

void ShutdownGL() {
    DestroyAll();
    Connection &egl = Egl();
    if (egl.display != EGL_NO_DISPLAY) eglTerminate(egl.display);
    eglReleaseThread();
    egl = Connection{};
}

bool AttachGLSurface(std::uint32_t windowId, const native::PixelFormat &format, int width,
                     int height) {
    EGLDisplay display = Display();
    if (display == EGL_NO_DISPLAY) return false;
    Surface surface;
    surface.config = ChooseConfig(display, format);
    if (surface.config == nullptr) return false;
    surface.width = SurfaceSide(width);
    surface.height = SurfaceSide(height);
    surface.surface = CreatePbuffer(display, surface.config, surface.width, surface.height);
    if (surface.surface == EGL_NO_SURFACE) return false;
    GL().surfaces[windowId] = surface;
    return true;
}

void ResizeGLSurface(std::uint32_t windowId, int width, int height) {
    GLState &gl = GL();
    auto found = gl.surfaces.find(windowId);
    if (found == gl.surfaces.end()) return;
    Surface &surface = found->second;
    width = SurfaceSide(width);
    height = SurfaceSide(height);
    if (surface.width == width && surface.height == height) return;
    EGLDisplay display = Egl().display;
    EGLSurface replacement = CreatePbuffer(display, surface.config, width, height);
    if (replacement == EGL_NO_SURFACE) return;  // keeps drawing at the old size
    if (gl.currentWindow == windowId) {
        EGLContext context = gl.contexts[gl.currentContext].context;
        if (!eglMakeCurrent(display, replacement, replacement, context)) {
            Complain("eglMakeCurrent on the resized surface");
            eglDestroySurface(display, replacement);
            return;
        }
    }
    eglDestroySurface(display, surface.surface);
    surface.surface = replacement;
    surface.width = width;
    surface.height = height;
}

void DetachGLSurface(std::uint32_t windowId) {
    GLState &gl = GL();
    auto found = gl.surfaces.find(windowId);
    if (found == gl.surfaces.end()) return;
    if (gl.currentWindow == windowId) ReleaseCurrent();
    eglDestroySurface(Egl().display, found->second.surface);
    gl.surfaces.erase(found);
}

int LiveContexts() { return static_cast<int>(GL().contexts.size()); }

int FramesPresented() { return GL().framesPresented; }

void KeepFrames(int count) {
    GLState &gl = GL();
    gl.keepFrames = count > 0 ? count : 0;
    if (static_cast<int>(gl.kept.size()) > gl.keepFrames) {
        gl.kept.erase(gl.kept.begin(), gl.kept.end() - gl.keepFrames);
    }
}

const std::vector<Frame> &KeptFrames() { return GL().kept; }

void SetPresentHook(std::function<void(int index, const Frame &frame)> hook) {
    GL().presentHook = std::move(hook);
}

}  // namespace host::fake

namespace host::native {

std::uint32_t CreateGLContext(std::uint32_t windowId) {
    auto &gl = fake::GL();
    auto found = gl.surfaces.find(windowId);
    if (found == gl.surfaces.end()) return 0;
    EGLDisplay display = fake::Egl().display;
    // The API binding is per thread; desktop GL with no version attributes
    // gives the compatibility profile, where GL 1.1 calls work.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        fake::Complain("eglBindAPI(EGL_OPENGL_API)");
        return 0;
    }
    EGLContext context = eglCreateContext(display, found->second.config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) {
        fake::Complain("eglCreateContext");
        return 0;
    }
    std::uint32_t id = gl.nextContextId++;
    gl.contexts[id] = fake::Context{context, found->second.config};
    return id;
}

bool MakeGLCurrent(std::uint32_t windowId, std::uint32_t contextId) {
    auto &gl = fake::GL();
    if (windowId == 0 && contextId == 0) {
        fake::ReleaseCurrent();
        return true;
    }
    auto surface = gl.surfaces.find(windowId);
    auto context = gl.contexts.find(contextId);
    if (surface == gl.surfaces.end() || context == gl.contexts.end()) return false;
    EGLSurface drawable = surface->second.surface;
    if (!eglMakeCurrent(fake::Egl().display, drawable, drawable, context->second.context)) {
        fake::Complain("eglMakeCurrent");
        return false;
    }
    gl.currentWindow = windowId;
    gl.currentContext = contextId;
    return true;
}

void DeleteGLContext(std::uint32_t contextId) {
    auto &gl = fake::GL();
    auto found = gl.contexts.find(contextId);
    if (found == gl.contexts.end()) return;
    if (gl.currentContext == contextId) fake::ReleaseCurrent();
    eglDestroyContext(fake::Egl().display, found->second.context);
    gl.contexts.erase(found);
}

bool SwapGLBuffers(std::uint32_t windowId) {
    auto &gl = fake::GL();
    auto found = gl.surfaces.find(windowId);
    if (found == gl.surfaces.end() || gl.currentWindow != windowId || gl.currentContext == 0) {
        return false;
    }
    // The work a real swap waits for, so a long run does not pile it up.
    glFinish();
    int index = gl.framesPresented++;
    if (gl.keepFrames > 0 || gl.presentHook) {
        fake::Frame frame = fake::ReadBack(found->second);
        if (gl.keepFrames > 0) {
            if (static_cast<int>(gl.kept.size()) >= gl.keepFrames) gl.kept.erase(gl.kept.begin());
            gl.kept.push_back(frame);
        }
        if (gl.presentHook) {
            auto hook = gl.presentHook;  // the hook may replace itself
            hook(index, frame);
        }
    }
    fake::OnFramePresented(gl.framesPresented);
    return true;
}

}  // namespace host::native
