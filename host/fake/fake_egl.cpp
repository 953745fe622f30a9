// fake_egl.cpp: the fake desktop's renderer. It is real OpenGL, offscreen,
// by Mesa through EGL's surfaceless platform:
//   - pbuffers;
//   - desktop-GL compatibility contexts;
//   - presented frames, read back for the tests.
//
// The EGL display is opened on first use. It stays open across Reset, which
// only destroys surfaces and contexts; Shutdown closes it.
// Without a GPU (no /dev/dri) Mesa renders with llvmpipe. If the first
// initialisation fails anyway, it is retried once with
// LIBGL_ALWAYS_SOFTWARE=1 (or the value it already has).
//
// When asked to keep them (KeepGLAcrossResets), destroyed contexts and
// surfaces are set aside instead. They are handed out again for the same
// config (and size), so a long run of short programs pays for context
// creation once. A kept context comes back with whatever state its last user
// left.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <deque>

#include "fake_control.h"
#include "fake_internal.h"

namespace host::fake {
namespace {

struct KeptSurface {
    EGLConfig config;
    EGLSurface surface;
    int width, height;
};
struct KeptContext {
    EGLConfig config;
    EGLContext context;
};

// At most this many surfaces are set aside; the oldest goes first.
constexpr std::size_t kKeptSurfaces = 8;

struct Connection {
    bool tried = false;
    EGLDisplay display = EGL_NO_DISPLAY;
    bool keep = false;
    std::deque<KeptSurface> keptSurfaces;  // oldest first
    std::deque<KeptContext> keptContexts;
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
    auto get15 =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYPROC>(eglGetProcAddress("eglGetPlatformDisplay"));
    if (get15 != nullptr) {
        return get15(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    return EGL_NO_DISPLAY;
}

// Takes a kept item out of `kept` that `matches`, or gives `none`.
template <class Item, class Match>
Item TakeKept(std::deque<Item> &kept, Match matches, Item none) {
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (matches(*it)) {
            const Item item = *it;
            kept.erase(it);
            return item;
        }
    }
    return none;
}

}  // namespace

void KeepGLAcrossResets(bool keep) {
    Connection &egl = Egl();
    egl.keep = keep;
    if (!keep) {
        for (const KeptSurface &k : egl.keptSurfaces) eglDestroySurface(egl.display, k.surface);
        for (const KeptContext &k : egl.keptContexts) eglDestroyContext(egl.display, k.context);
        egl.keptSurfaces.clear();
        egl.keptContexts.clear();
    }
}

namespace renderer {

bool Open() {
    Connection &egl = Egl();
    if (egl.tried) return egl.display != EGL_NO_DISPLAY;
    egl.tried = true;
    EGLDisplay display = SurfacelessDisplay();
    if (display == EGL_NO_DISPLAY) {
        Complain("eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA)");
        return false;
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
            return false;
        }
    }
    egl.display = display;
    return true;
}

Handle ChooseConfig(const native::PixelFormat &format) {
    // clang-format off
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
    // clang-format on
    EGLConfig config = nullptr;
    EGLint found = 0;
    if (!eglChooseConfig(Egl().display, attributes, &config, 1, &found) || found < 1) {
        std::fprintf(stderr, "fake: no EGL config with %d depth and %d stencil bits\n",
                     format.depthBits, format.stencilBits);
        return nullptr;
    }
    return config;
}

Handle CreateSurface(Handle config, int width, int height) {
    if (Egl().keep) {
        const KeptSurface k = TakeKept(
            Egl().keptSurfaces,
            [&](const KeptSurface &each) {
                return each.config == config && each.width == width && each.height == height;
            },
            KeptSurface{nullptr, EGL_NO_SURFACE, 0, 0});
        if (k.surface != EGL_NO_SURFACE) return k.surface;
    }
    const EGLint attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(Egl().display, config, attributes);
    if (surface == EGL_NO_SURFACE) {
        Complain("eglCreatePbufferSurface");
        return nullptr;
    }
    return surface;
}

void DestroySurface(Handle config, Handle surface, int width, int height) {
    Connection &egl = Egl();
    if (!egl.keep) {
        eglDestroySurface(egl.display, surface);
        return;
    }
    egl.keptSurfaces.push_back({config, surface, width, height});
    if (egl.keptSurfaces.size() > kKeptSurfaces) {
        eglDestroySurface(egl.display, egl.keptSurfaces.front().surface);
        egl.keptSurfaces.pop_front();
    }
}

Handle CreateContext(Handle config) {
    if (Egl().keep) {
        const KeptContext k = TakeKept(
            Egl().keptContexts, [&](const KeptContext &each) { return each.config == config; },
            KeptContext{nullptr, EGL_NO_CONTEXT});
        if (k.context != EGL_NO_CONTEXT) return k.context;
    }
    // The API binding is per thread; desktop GL with no version attributes
    // gives the compatibility profile, where GL 1.1 calls work.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        Complain("eglBindAPI(EGL_OPENGL_API)");
        return nullptr;
    }
    EGLContext context = eglCreateContext(Egl().display, config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) {
        Complain("eglCreateContext");
        return nullptr;
    }
    return context;
}

void DestroyContext(Handle config, Handle context) {
    Connection &egl = Egl();
    if (egl.keep) {
        egl.keptContexts.push_back({config, context});
    } else {
        eglDestroyContext(egl.display, context);
    }
}

bool MakeCurrent(Handle surface, Handle context) {
    EGLDisplay display = Egl().display;
    if (display == EGL_NO_DISPLAY) return surface == nullptr && context == nullptr;
    EGLSurface drawable = surface != nullptr ? surface : EGL_NO_SURFACE;
    if (!eglMakeCurrent(display, drawable, drawable,
                        context != nullptr ? context : EGL_NO_CONTEXT)) {
        Complain("eglMakeCurrent");
        return false;
    }
    return true;
}

void Finish() { glFinish(); }

// Reads the surface the current context draws to, whatever the program left
// as read buffer and pack state.
Frame ReadBack(int width, int height) {
    Frame frame;
    frame.width = width;
    frame.height = height;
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
    bool single = drawBuffer == GL_BACK || drawBuffer == GL_FRONT || drawBuffer == GL_BACK_LEFT ||
                  drawBuffer == GL_FRONT_LEFT;
    if (single) glReadBuffer(static_cast<GLenum>(drawBuffer));
    glReadPixels(0, 0, frame.width, frame.height, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
    if (single) glReadBuffer(static_cast<GLenum>(readBuffer));
    glPopClientAttrib();
    return frame;
}

void Close() {
    KeepGLAcrossResets(false);
    Connection &egl = Egl();
    if (egl.display != EGL_NO_DISPLAY) eglTerminate(egl.display);
    eglReleaseThread();
    egl = Connection{};
}

}  // namespace renderer
}  // namespace host::fake
