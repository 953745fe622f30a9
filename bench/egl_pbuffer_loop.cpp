// egl_pbuffer_loop.cpp: the pyramid scene drawn offscreen, into an EGL
// pbuffer on Mesa's surfaceless platform: the benchmark's limit, drawing
// with nothing presented. Each pass draws, waits for the drawing to finish
// (glFinish; a pbuffer's swap presents nothing) and swaps, so that the
// frame counter counts it. SIGTERM or SIGINT ends it. Options: peer.h, the
// size only.
// Our windows.h first: OpenGL's headers keep the APIENTRY it defines.
#include <windows.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <csignal>

#include "bench/peer.h"
#include "scene/scene.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void Stop(int) { g_stop = 1; }

}  // namespace

int main(int argc, char **argv) {
    bench::PeerOptions options;
    if (!bench::ParsePeerOptions(argc, argv, &options) || options.fullscreen) {
        return 2;
    }
    std::signal(SIGTERM, Stop);
    std::signal(SIGINT, Stop);
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = getPlatformDisplay ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA,
                                                                 EGL_DEFAULT_DISPLAY, nullptr)
                                            : EGL_NO_DISPLAY;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        std::fprintf(stderr, "no EGL surfaceless display\n");
        return 1;
    }
    // EGL's own order puts smaller depth buffers first: the first config is
    // the closest.
    const EGLint attributes[] = {EGL_SURFACE_TYPE,
                                 EGL_PBUFFER_BIT,
                                 EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_BIT,
                                 EGL_RED_SIZE,
                                 8,
                                 EGL_GREEN_SIZE,
                                 8,
                                 EGL_BLUE_SIZE,
                                 8,
                                 EGL_DEPTH_SIZE,
                                 16,
                                 EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1 ||
        !eglBindAPI(EGL_OPENGL_API)) {
        std::fprintf(stderr, "no EGL config for OpenGL pbuffers\n");
        eglTerminate(display);
        return 1;
    }
    const EGLint size[] = {EGL_WIDTH, options.width, EGL_HEIGHT, options.height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, size);
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(display, surface, surface, context)) {
        std::fprintf(stderr, "no pbuffer or context of %dx%d\n", options.width, options.height);
        eglTerminate(display);
        return 1;
    }
    ResizeScene(options.width, options.height);
    SetupSceneState();
    unsigned long long frames = 0;
    while (!g_stop) {
        DrawSceneFrame();
        glFinish();
        eglSwapBuffers(display, surface);
        ++frames;
    }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglDestroySurface(display, surface);
    eglTerminate(display);
    bench::WriteFrames(options, frames);
    return 0;
}
