// web_gl.cpp: OpenGL contexts over Emscripten's EGL on the page's canvas.
// EGL is what sets up Emscripten's legacy GL emulation, which gives the
// program glBegin, glColor3f and the fixed-function state on WebGL 1.
// SwapGLBuffers presents the frame and then yields to the browser until its
// next animation frame (ASYNCIFY), so the page's events and painting go on
// while the program's loop runs.
//
// Desktop OpenGL treats an enabled 2D texture that is incomplete (the
// default one, never given an image) as texturing off; WebGL samples such a
// texture as black. So each new context gets a white 1x1 texture bound in
// its stead, which the program's colours pass through unchanged.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <emscripten.h>

#include <cstdint>
#include <map>

#include "native.h"
#include "web_internal.h"

namespace {

EM_ASYNC_JS(void, PageNextFrame, (), { await PyramidPage.nextFrame(); });

struct GLState {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLConfig config = nullptr;
    struct Context {
        EGLContext egl = EGL_NO_CONTEXT;
        bool whiteBound = false;  // the white texture given
    };
    std::map<std::uint32_t, Context> contexts;
    std::uint32_t nextId = 1;
    std::uint32_t current = 0;
};

GLState &GL() {
    static GLState state;
    return state;
}

// The canvas's EGL display and surface, made on the first context.
bool OpenSurface() {
    GLState &gl = GL();
    if (gl.surface != EGL_NO_SURFACE) {
        return true;
    }
    gl.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (gl.display == EGL_NO_DISPLAY || !eglInitialize(gl.display, nullptr, nullptr)) {
        return false;
    }
    const EGLint attributes[] = {EGL_RED_SIZE,   8,  EGL_GREEN_SIZE,   8, EGL_BLUE_SIZE, 8,
                                 EGL_DEPTH_SIZE, 16, EGL_STENCIL_SIZE, 8, EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(gl.display, attributes, &gl.config, 1, &count) || count < 1) {
        return false;
    }
    gl.surface = eglCreateWindowSurface(gl.display, gl.config, 0, nullptr);
    return gl.surface != EGL_NO_SURFACE;
}

// Binds a white 1x1 texture to the current context's 2D target (see above).
void BindWhiteTexture() {
    static const GLubyte kWhite[4] = {255, 255, 255, 255};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, kWhite);
}

}  // namespace

namespace host::web {

void ReleaseGLSurface(std::uint32_t) {
    GLState &gl = GL();
    if (gl.surface == EGL_NO_SURFACE) {
        return;
    }
    eglMakeCurrent(gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(gl.display, gl.surface);
    gl.surface = EGL_NO_SURFACE;
    gl.current = 0;
}

}  // namespace host::web

namespace host::native {

std::uint32_t CreateGLContext(std::uint32_t windowId) {
    if (windowId == 0 || windowId != web::CanvasWindow() || !OpenSurface()) {
        return 0;
    }
    GLState &gl = GL();
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    // Emscripten's EGL makes one WebGL context for the canvas; a second
    // context would be the same one.
    if (!gl.contexts.empty()) {
        return 0;
    }
    EGLContext context = eglCreateContext(gl.display, gl.config, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        return 0;
    }
    const std::uint32_t id = gl.nextId++;
    gl.contexts[id].egl = context;
    return id;
}

bool MakeGLCurrent(std::uint32_t windowId, std::uint32_t contextId) {
    GLState &gl = GL();
    if (windowId == 0 && contextId == 0) {
        if (gl.display != EGL_NO_DISPLAY) {
            eglMakeCurrent(gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        gl.current = 0;
        return true;
    }
    const auto it = gl.contexts.find(contextId);
    if (it == gl.contexts.end() || windowId != web::CanvasWindow() ||
        gl.surface == EGL_NO_SURFACE) {
        return false;
    }
    if (!eglMakeCurrent(gl.display, gl.surface, gl.surface, it->second.egl)) {
        return false;
    }
    gl.current = contextId;
    if (!it->second.whiteBound) {
        it->second.whiteBound = true;
        BindWhiteTexture();
    }
    return true;
}

void DeleteGLContext(std::uint32_t contextId) {
    GLState &gl = GL();
    const auto it = gl.contexts.find(contextId);
    if (it == gl.contexts.end()) {
        return;
    }
    if (gl.current == contextId) {
        MakeGLCurrent(0, 0);
    }
    eglDestroyContext(gl.display, it->second.egl);
    gl.contexts.erase(it);
}

bool SwapGLBuffers(std::uint32_t windowId) {
    GLState &gl = GL();
    if (windowId != web::CanvasWindow() || gl.surface == EGL_NO_SURFACE) {
        return false;
    }
    eglSwapBuffers(gl.display, gl.surface);
    PageNextFrame();
    return true;
}

}  // namespace host::native
